#include "platform/redirection_trust.h"

#include "platform/system_library.h"

namespace av {
namespace {

// PROCESS_MITIGATION_POLICY's ProcessRedirectionTrustPolicy and its flags,
// which older headers lack.
constexpr int kRedirectionTrustPolicy = 16;
constexpr DWORD kEnforceRedirectionTrust = 0x1;

using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(int, PVOID, SIZE_T);

}  // namespace

DWORD RefuseUntrustedRedirections() {
  const auto set_policy = KernelFunction<SetProcessMitigationPolicyFn>("SetProcessMitigationPolicy");
  if (set_policy == nullptr) return ERROR_PROC_NOT_FOUND;
  DWORD flags = kEnforceRedirectionTrust;
  return set_policy(kRedirectionTrustPolicy, &flags, sizeof(flags)) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace av
