// What feed_contender and the tests that start it agree on.
#ifndef VCAM_TESTS_TOOLS_FEED_CONTENDER_H
#define VCAM_TESTS_TOOLS_FEED_CONTENDER_H

constexpr wchar_t kContenderReadySuffix[] = L".ready";
constexpr wchar_t kContenderGoSuffix[] = L".go";
constexpr int kContenderWidth = 64;
constexpr int kContenderHeight = 32;
// Exit codes of "race".
constexpr int kContenderOwned = 0;
constexpr int kContenderBusy = 4;

#endif
