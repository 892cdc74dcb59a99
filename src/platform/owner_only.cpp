/*
 * Builds a security descriptor whose DACL holds one allow entry, for the user named in the process
 * token, and hands it out as SECURITY_ATTRIBUTES, which create_owner_only_folder passes to
 * CreateDirectoryW. The descriptor points into acl_, and acl_ names the SID stored in user_, so
 * the object must outlive every use of attributes(). Any failed step returns with error_ set and
 * attributes_ still zeroed.
 */
#ifdef _WIN32

#include "platform/owner_only.h"

namespace platform {

OwnerOnlySecurity::OwnerOnlySecurity(Object object) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error_ = GetLastError();
        return;
    }
    DWORD size = 0;
    // This first call only asks for the size, so its result is not checked; size carries the
    // needed length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool have_user = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    const DWORD user_error = have_user ? ERROR_SUCCESS : GetLastError();
    CloseHandle(token);
    if (!have_user) {
        // A failure that left no error number still reports one, so error() cannot read as success
        // here.
        error_ = user_error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : user_error;
        return;
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // Sized for the ACL header, one allow entry and the SID it names.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    const DWORD inheritance = object == Object::folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inheritance, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        error_ = GetLastError();
        if (error_ == ERROR_SUCCESS) error_ = ERROR_INVALID_SECURITY_DESCR;
        return;
    }
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
}

DWORD create_owner_only_folder(const std::filesystem::path& folder) {
    OwnerOnlySecurity security(OwnerOnlySecurity::Object::folder);
    if (security.error() != ERROR_SUCCESS) return security.error();
    return CreateDirectoryW(folder.c_str(), security.attributes()) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace platform

#endif  // _WIN32
