// The mitigation asked of the system, seen at the seam: Wine accepts the call
// but enforces nothing.
#include "platform/process_mitigation.h"
#include "platform/win32_api.h"
#include "tests/support/scoped_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

struct AskedPolicy
{
    PROCESS_MITIGATION_POLICY policy;
    SIZE_T size;
    DWORD flags;
};

TEST(RedirectionTrust, IsEnforcedNotOnlyAudited)
{
    std::vector<AskedPolicy> asked;
    const testsupport::ScopedFake<&platform::Win32Api::SetProcessMitigationPolicy> recordingSetPolicy(
        [&](PROCESS_MITIGATION_POLICY policy, PVOID buffer, SIZE_T size) {
            DWORD flags = 0;
            std::memcpy(&flags, buffer, size < sizeof(flags) ? size : sizeof(flags));
            asked.push_back({policy, size, flags});
            return TRUE;
        });
    platform::enforceRedirectionTrust();

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].policy, ProcessRedirectionTrustPolicy);
    EXPECT_EQ(asked[0].size, 4u);
    EXPECT_EQ(asked[0].flags, 1u) << "bit 0 enforces; bit 1 would only audit";
}

}  // namespace
