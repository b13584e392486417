// Keeps the screen saver from starting while a stream runs (XScreenSaverSuspend). Without an
// X display there is nothing to suspend.
#pragma once

void SuspendScreenSaver(bool bSuspend);
