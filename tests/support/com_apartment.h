// The tests' COM scope: the base library's apartment scope, in the multithreaded apartment unless
// asked otherwise (the tests run threads of their own).
#pragma once

#include "base/com_apartment.h"

namespace VcamTest {

class ComApartment : public Base::ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_MULTITHREADED) : Base::ComApartment(model) {}
};

}  // namespace VcamTest
