#include "registry/Registr2.h"

#include "security/acl2.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Names compare as the user sees them sorted. The locale comparison calls distinct names
// equal ("Strasse" and "Straße", a name with a soft hyphen and one without); the
// ordinal comparison then decides, so that every name keeps its own place. It also stands
// in should the locale comparison fail, so the list stays ordered whatever happens.
int CompareNames(const std::wstring& a, const std::wstring& b) noexcept
{
    const int result =
        ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(),
                         static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
    if (result != 0 && result != CSTR_EQUAL)
        return result - CSTR_EQUAL;
    return a.compare(b);
}

} // namespace

TStringList::TStringList(bool sorted) : sorted_(sorted) {}

void TStringList::Clear()
{
    items_.clear();
}

void TStringList::Add(const std::wstring& s)
{
    if (!sorted_) {
        items_.push_back(s);
        return;
    }
    const auto at = std::lower_bound(items_.begin(), items_.end(), s,
                                     [](const std::wstring& held, const std::wstring& name) {
                                         return CompareNames(held, name) < 0;
                                     });
    if (at != items_.end() && *at == s)
        return;
    items_.insert(at, s);
}

int TStringList::Count() const noexcept
{
    return static_cast<int>(items_.size());
}

const std::wstring& TStringList::operator[](int i) const
{
    if (i < 0 || i >= Count())
        throw std::out_of_range("TStringList index out of range");
    return items_[static_cast<size_t>(i)];
}

bool TStringList::Sorted() const noexcept
{
    return sorted_;
}

// Decided once: asking every open for ACCESS_SYSTEM_SECURITY without the privilege would
// make every open fail, and trying per key would double the opens.
TRegistryExt::TRegistryExt()
    : access_(PrivilegeEnabled(SecurityPrivilegeIndex) ? KEY_READ | ACCESS_SYSTEM_SECURITY
                                                       : KEY_READ)
{
}

TRegistryExt::~TRegistryExt()
{
    SetRootKey(HKEY_CURRENT_USER);
}

HKEY TRegistryExt::RootKey() const noexcept
{
    return root_;
}

void TRegistryExt::SetRootKey(HKEY root)
{
    if (root == root_)
        return;
    current_.reset();
    root_ = root;
}

bool TRegistryExt::OpenKey(const std::wstring& path, bool /*canCreate*/)
{
    const bool absolute = !path.empty() && path.front() == L'\\';
    const HKEY parent = (absolute || !current_) ? root_ : current_.get();
    if (!parent)
        return false;

    const wchar_t* subKey = path.c_str() + (absolute ? 1 : 0);
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(parent, subKey, 0, access_, &opened) != ERROR_SUCCESS)
        return false;
    current_.reset(opened);
    return true;
}

HKEY TRegistryExt::CurrentKey() const noexcept
{
    return current_.get();
}

void TRegistryExt::GetKeyNames(TStringList& list)
{
    list.Clear();
    if (!current_)
        return;

    DWORD count = 0;
    DWORD longest = 0;
    if (::RegQueryInfoKeyW(current_.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;

    // A subkey added with a longer name during the enumeration makes the buffer grow to the
    // registry's own limit of 255 characters and the same index is asked again.
    std::wstring name(longest + 1, L'\0');
    for (DWORD index = 0; index < count;) {
        DWORD length = static_cast<DWORD>(name.size());
        const LSTATUS status = ::RegEnumKeyExW(current_.get(), index, name.data(), &length, nullptr,
                                               nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA && name.size() < 256) {
            name.resize(256);
            continue;
        }
        if (status != ERROR_SUCCESS)
            break;
        list.Add(name.substr(0, length));
        ++index;
    }
}

REGSAM TRegistryExt::Access() const noexcept
{
    return access_;
}
