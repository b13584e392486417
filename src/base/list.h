// List<T>: std::vector whose operator[] treats a bad index as a fatal programming error,
// as the rest of the program expects of the base library's growable array.
#pragma once

#include <cstddef>
#include <typeinfo>
#include <vector>

#include "base/log.h"

template <typename T> class List : public std::vector<T> {
public:
    using std::vector<T>::vector;

    T& operator[](size_t index) {
        Check(index);
        return std::vector<T>::operator[](index);
    }
    const T& operator[](size_t index) const {
        Check(index);
        return std::vector<T>::operator[](index);
    }

    // Removes the first element equal to value; true when one was found.
    bool RemoveItem(const T& value) {
        for (auto it = this->begin(); it != this->end(); ++it)
            if (*it == value) {
                this->erase(it);
                return true;
            }
        return false;
    }

private:
    void Check(size_t index) const {
        if (index >= this->size())
            CrashError("Out of range!  List<%s>::operator[](%d)", typeid(T).name(),
                       static_cast<int>(index));
    }
};
