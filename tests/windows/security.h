#pragma once
// Reading the rights of a file or folder in a test: who its DACL grants what, and whether it
// takes entries from its folder. Wine keeps no descriptor of its own for a file: it shows one
// made from the Unix mode (the owner, SYSTEM, and Everyone for a world-readable file).

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace windows_test {

// The SID of the user this process runs as.
inline std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

struct Dacl {
    bool protected_from_inheritance = false;
    std::vector<std::pair<std::vector<unsigned char>, ACCESS_MASK>> allowed;  // SID, rights
    std::size_t other_aces = 0;
};

inline Dacl dacl_of(const std::filesystem::path& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Dacl dacl;
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                           nullptr, &descriptor);
    EXPECT_EQ(rc, DWORD{ERROR_SUCCESS});
    if (rc != ERROR_SUCCESS) return dacl;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    dacl.protected_from_inheritance = (control & SE_DACL_PROTECTED) != 0;
    EXPECT_NE(acl, nullptr) << "no DACL: everyone has every right";
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(acl, i, &ace);
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ++dacl.other_aces;
            continue;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const auto* sid = reinterpret_cast<const unsigned char*>(&allowed->SidStart);
        dacl.allowed.emplace_back(std::vector<unsigned char>(sid, sid + GetLengthSid(const_cast<unsigned char*>(sid))),
                                  allowed->Mask);
    }
    LocalFree(descriptor);
    return dacl;
}

inline bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

inline std::vector<unsigned char> sid_of(WELL_KNOWN_SID_TYPE type) {
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

// Only the current user is granted anything (every right), nothing comes from the folder. Under
// Wine the test can only see that nobody else is granted anything (SYSTEM aside).
inline void expect_owner_only(const std::filesystem::path& path) {
    SCOPED_TRACE(path.string());
    const Dacl dacl = dacl_of(path);
    EXPECT_EQ(dacl.other_aces, 0u);
    std::size_t for_the_user = 0;
    for (const auto& [sid, rights] : dacl.allowed) {
        if (sid == current_user_sid()) {
            ++for_the_user;
            EXPECT_EQ(rights & FILE_ALL_ACCESS, ACCESS_MASK{FILE_ALL_ACCESS});
        } else {
            EXPECT_TRUE(under_wine() && sid == sid_of(WinLocalSystemSid)) << "granted to another account";
        }
    }
    EXPECT_EQ(for_the_user, 1u);
    if (!under_wine()) {
        EXPECT_TRUE(dacl.protected_from_inheritance);
        EXPECT_EQ(dacl.allowed.size(), 1u);
    }
}

}  // namespace windows_test
