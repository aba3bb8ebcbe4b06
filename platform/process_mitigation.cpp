#include "platform/process_mitigation.h"

#include "platform/win32_api.h"

namespace platform
{

void enforceRedirectionTrust()
{
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy = {};
    policy.EnforceRedirectionTrust = 1;
    win32().SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, &policy, sizeof(policy));
}

}  // namespace platform
