// The framework's public headers stand on their own, in any order.
#include "dshow/output_filter.h"
#include "dshow/enumerators.h"
#include "dshow/output_pin.h"
#include "dshow/source_misc_flags.h"
#include "dshow/video_formats.h"

#include <gtest/gtest.h>

#include <type_traits>

// Checks at compile-time type level that OutputPin can be used through its three COM interfaces,
// and that OutputFilter is an IBaseFilter whose virtual destructor lets deletion through an
// OutputFilter pointer reach a derived class.
TEST(PublicHeaders, PinHasThreeFacesAndTheFilterIsABaseFilter) {
    EXPECT_TRUE((std::is_base_of<IPin, DShow::OutputPin>::value));
    EXPECT_TRUE((std::is_base_of<IAMStreamConfig, DShow::OutputPin>::value));
    EXPECT_TRUE((std::is_base_of<IKsPropertySet, DShow::OutputPin>::value));
    EXPECT_TRUE((std::is_base_of<IBaseFilter, DShow::OutputFilter>::value));
    EXPECT_TRUE(std::has_virtual_destructor<DShow::OutputFilter>::value);
}
