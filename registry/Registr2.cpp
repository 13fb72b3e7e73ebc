#include "registry/Registr2.h"

#include "common/Names.h"
#include "registry/NativeKey.h"
#include "security/acl2.h"

#include <algorithm>
#include <set>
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

namespace {

// Where each hive's own key is: by its object name, or by its path below HKEY_LOCAL_MACHINE.
struct THiveKey {
    HKEY Hive;
    const wchar_t* ObjectName;
    const wchar_t* BelowMachine;
};

const THiveKey HiveKeys[] = {
    {HKEY_LOCAL_MACHINE, L"\\Registry\\Machine", nullptr},
    {HKEY_USERS, L"\\Registry\\User", nullptr},
    {HKEY_CLASSES_ROOT, nullptr, L"Software\\Classes"},
    {HKEY_CURRENT_CONFIG, nullptr, L"System\\CurrentControlSet\\Hardware Profiles\\Current"},
};

// A name past the first that holds a NUL is opened with what any key grants to one that
// may see it at all; only the last name is asked for the caller's rights.
constexpr REGSAM PassingAccess = MAXIMUM_ALLOWED;

// The two keys that HKEY_CLASSES_ROOT shows as one, the user's first: where both hold a key,
// the view shows the user's.
struct TClassesHalf {
    HKEY Hive;
    const wchar_t* Path;
};

const TClassesHalf ClassesHalves[] = {
    {HKEY_CURRENT_USER, L"\\Software\\Classes\\"},
    {HKEY_LOCAL_MACHINE, L"\\Software\\Classes\\"},
};

// Whether the key at path below root must be looked for in each half of the classes: the
// system merges the halves for the path functions only, and a name that holds a NUL is opened
// by the native call, which sees the one key its parent's handle stands for.
bool InClassesHalves(HKEY root, std::wstring_view path) noexcept
{
    return root == HKEY_CLASSES_ROOT && path.find(L'\0') != std::wstring_view::npos;
}

// Opens the key at path below HKEY_CLASSES_ROOT by its path from each half's hive, the user's
// first, through open(hive, path). A half that holds the key answers for it, a refusal
// included; only where it is missing is the next half asked.
template <typename Open> LSTATUS OpenInClassesHalves(std::wstring_view path, Open open)
{
    while (path.starts_with(L'\\'))
        path.remove_prefix(1);
    while (path.ends_with(L'\\'))
        path.remove_suffix(1);
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    for (const TClassesHalf& half : ClassesHalves) {
        status = open(half.Hive, half.Path + std::wstring(path));
        if (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)
            break;
    }
    return status;
}

} // namespace

LSTATUS OpenHiveKey(HKEY hive, REGSAM access, unique_hkey& key)
{
    key.reset();
    HKEY opened = nullptr;
    LSTATUS status = ERROR_SUCCESS;
    if (hive == HKEY_CURRENT_USER) {
        status = ::RegOpenCurrentUser(access, &opened);
    }
    else {
        const THiveKey* own = nullptr;
        for (const THiveKey& h : HiveKeys)
            if (h.Hive == hive)
                own = &h;
        if (own && own->ObjectName)
            status = nativekey::OpenKey(nullptr, own->ObjectName, access, opened);
        else if (own)
            status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, own->BelowMachine, 0, access, &opened);
        else
            status = ::RegOpenKeyExW(hive, L"", 0, access, &opened);
    }
    if (status == ERROR_SUCCESS)
        key.reset(opened);
    return status;
}

LSTATUS OpenKeyPath(HKEY root, std::wstring_view path, REGSAM access, unique_hkey& key)
{
    key.reset();
    if (InClassesHalves(root, path))
        return OpenInClassesHalves(path, [&](HKEY hive, const std::wstring& below) {
            return OpenKeyPath(hive, below, access, key);
        });
    if (path.starts_with(L'\\'))
        path.remove_prefix(1);
    if (path.ends_with(L'\\'))
        path.remove_suffix(1);
    // The names up to the first that holds a NUL go to the registry in one string.
    size_t plain = path.find(L'\0');
    if (plain != std::wstring_view::npos) {
        const size_t cut = path.rfind(L'\\', plain);
        plain = cut == std::wstring_view::npos ? 0 : cut;
    }
    else {
        plain = path.size();
    }
    const bool whole = plain == path.size();
    HKEY opened = nullptr;
    LSTATUS status = ERROR_SUCCESS;
    if (plain > 0 || whole) {
        status = ::RegOpenKeyExW(root, std::wstring(path.substr(0, plain)).c_str(), 0,
                                 whole ? access : PassingAccess, &opened);
    }
    else {
        // A predefined handle names no key to open below: the hive's own key does.
        unique_hkey hive;
        status = OpenHiveKey(root, PassingAccess, hive);
        opened = hive.release();
    }
    if (status != ERROR_SUCCESS)
        return status;
    unique_hkey parent(opened);
    if (whole) {
        key = std::move(parent);
        return ERROR_SUCCESS;
    }
    // Each name from there relative to its parent's handle, by its counted name.
    std::wstring_view rest = path.substr(plain == 0 ? 0 : plain + 1);
    while (true) {
        const size_t end = rest.find(L'\\');
        const bool last = end == std::wstring_view::npos;
        HKEY child = nullptr;
        status = nativekey::OpenKey(parent.get(), rest.substr(0, end),
                                    last ? access : PassingAccess, child);
        if (status != ERROR_SUCCESS)
            return status;
        parent.reset(child);
        if (last)
            break;
        rest.remove_prefix(end + 1);
    }
    key = std::move(parent);
    return ERROR_SUCCESS;
}

TRegistryExt::TRegistryExt()
    : saclAccess_(PrivilegeEnabled(SecurityPrivilegeIndex) ? ACCESS_SYSTEM_SECURITY : 0)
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

bool TRegistryExt::OpenKey(const std::wstring& path, bool /*canCreate*/, TKeyUse use)
{
    const bool absolute = !path.empty() && path.front() == L'\\';
    return OpenFrom((absolute || !current_) ? root_ : current_.get(), path, use);
}

bool TRegistryExt::OpenSubkey(HKEY parent, const std::wstring& name, std::wstring_view path,
                              TKeyUse use)
{
    if (name.empty()) {
        openError_ = ERROR_SUCCESS;
        return false;
    }
    std::wstring_view own = path;
    if (own.ends_with(L'\\'))
        own.remove_suffix(1);
    // The parent's handle stands for one half of the classes: such a key is looked for in both.
    if (InClassesHalves(root_, own))
        return OpenFrom(root_, std::wstring(path), use);
    return OpenFrom(parent, name, use);
}

unique_hkey TRegistryExt::TakeCurrentKey() noexcept
{
    currentAccess_ = 0;
    return std::move(current_);
}

LSTATUS TRegistryExt::OpenError() const noexcept
{
    return openError_;
}

bool TRegistryExt::OpenFrom(HKEY parent, const std::wstring& path, TKeyUse use)
{
    openError_ = ERROR_SUCCESS;
    if (!parent)
        return false;

    REGSAM access = Access(use);
    // Each half of the classes through the seam too, so that every open goes through it.
    const auto open = [&](unique_hkey& key) {
        if (!InClassesHalves(parent, path))
            return OpenPath(parent, path, access, use, key);
        return OpenInClassesHalves(path, [&](HKEY hive, const std::wstring& below) {
            return OpenPath(hive, below, access, use, key);
        });
    };
    unique_hkey opened;
    LSTATUS status = open(opened);
    if (status == ERROR_ACCESS_DENIED) {
        // A key its reader may not list may still let its descriptor be read.
        access = READ_CONTROL | (access & ACCESS_SYSTEM_SECURITY);
        status = open(opened);
    }
    if (status != ERROR_SUCCESS) {
        openError_ = status;
        return false;
    }
    current_ = std::move(opened);
    currentAccess_ = access;
    return true;
}

LSTATUS TRegistryExt::OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                               unique_hkey& key)
{
    const bool root = path.find_first_not_of(L'\\') == std::wstring::npos;
    if (root && use == TKeyUse::Descriptor && parent == root_)
        return OpenHiveKey(parent, access, key);
    return OpenKeyPath(parent, path, access, key);
}

HKEY TRegistryExt::CurrentKey() const noexcept
{
    return current_.get();
}

REGSAM TRegistryExt::CurrentAccess() const noexcept
{
    return current_ ? currentAccess_ : 0;
}

bool TRegistryExt::CurrentListable() const noexcept
{
    return (CurrentAccess() & KEY_ENUMERATE_SUB_KEYS) == KEY_ENUMERATE_SUB_KEYS;
}

void TRegistryExt::GetKeyNames(TStringList& list)
{
    ListKeyNames(list);
}

LSTATUS TRegistryExt::ListKeyNames(TStringList& list)
{
    list.Clear();
    if (!current_)
        return ERROR_SUCCESS;

    DWORD count = 0;
    DWORD longest = 0;
    if (const LSTATUS status =
            ::RegQueryInfoKeyW(current_.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
        status != ERROR_SUCCESS)
        return status;

    // A subkey added with a longer name during the enumeration makes the buffer grow to the
    // registry's own limit of 255 characters and the same index is asked again.
    std::wstring name(longest + 1, L'\0');
    // A subkey deleted during the enumeration moves those after it one index down, so that
    // the next index passes over one of them, and the enumeration runs out before the count:
    // it then starts again from the first index and adds the names it did not give yet.
    // Each new pass follows a deletion, of which a key has only so many.
    std::set<std::wstring> given; // only for the passes after the first
    for (bool first = true, again = true; again; first = false) {
        again = false;
        for (int i = 0; !first && i < list.Count(); ++i)
            given.insert(list[i]);
        for (DWORD index = 0; index < count;) {
            DWORD length = static_cast<DWORD>(name.size());
            const LSTATUS status = EnumKey(current_.get(), index, name.data(), &length);
            if (status == ERROR_MORE_DATA && name.size() < 256) {
                name.resize(256);
                continue;
            }
            if (status == ERROR_NO_MORE_ITEMS) {
                again = index > 0;
                count = index;
                break;
            }
            if (status != ERROR_SUCCESS)
                return status;
            std::wstring listed = name.substr(0, length);
            if (first || given.insert(listed).second)
                list.Add(listed);
            ++index;
        }
    }
    return ERROR_SUCCESS;
}

LSTATUS TRegistryExt::EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* length)
{
    return ::RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

REGSAM TRegistryExt::Access(TKeyUse use) const noexcept
{
    return use == TKeyUse::Descriptor ? KEY_READ | saclAccess_ : KEY_READ;
}

HKEY OpenKeyBelow(TRegistryExt& registry, HKEY root, const std::wstring& path, TKeyUse use)
{
    registry.SetRootKey(root);
    if (!registry.OpenKey(path, false, use))
        throw KeyOpenFailure(registry.OpenError());
    return registry.CurrentKey();
}

EFileAccess KeyOpenFailure(LSTATUS code)
{
    const std::wstring failure = KeyOpenFailureText;
    if (code == ERROR_SUCCESS)
        return EFileAccess(failure);
    return EFileAccess(failure + L" : " + SystemErrorText(static_cast<DWORD>(code)),
                       static_cast<DWORD>(code));
}

std::wstring StoredKeyPath(TRegistryExt& registry, HKEY hive, const std::wstring& path)
{
    std::wstring spelled;
    TStringList names;
    for (size_t at = 1; at < path.size();) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        registry.SetRootKey(hive);
        if (!registry.OpenKey(spelled.empty() ? L"\\" : spelled, false))
            return spelled + path.substr(at - 1);
        registry.GetKeyNames(names);
        int match = 0;
        while (match < names.Count() && !SameName(names[match], name))
            ++match;
        if (match == names.Count())
            return spelled + path.substr(at - 1);
        spelled += L'\\' + names[match];
        at = end + 1;
    }
    if (spelled.empty() || path.back() == L'\\')
        spelled += L'\\';
    return spelled;
}
