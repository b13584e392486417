#include "source_fixture.h"
