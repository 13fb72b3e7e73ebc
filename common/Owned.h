#pragma once
// One owner template for every handle kind the program holds; each kind is a short
// alias naming its "none" value and its close function.
#include <windows.h>

#include <utility>

namespace owned {

template <typename Traits> class Unique {
  public:
    using handle_type = typename Traits::type;

    Unique() noexcept = default;
    explicit Unique(handle_type h) noexcept : h_(h) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& other) noexcept : h_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Unique() { reset(); }

    handle_type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::none(); }

    handle_type release() noexcept { return std::exchange(h_, Traits::none()); }

    void reset(handle_type h = Traits::none()) noexcept
    {
        handle_type old = std::exchange(h_, h);
        if (old != Traits::none())
            Traits::close(old);
    }

    // For out-parameters: closes what is held and hands out the slot.
    handle_type* put() noexcept
    {
        reset();
        return &h_;
    }

  private:
    handle_type h_ = Traits::none();
};

// Traits for handles whose "none" is null.
template <typename H, auto Close> struct NullTraits {
    using type = H;
    static H none() noexcept { return nullptr; }
    static void close(H h) noexcept { Close(h); }
};

inline void CloseKernelHandle(HANDLE h) noexcept
{
    ::CloseHandle(h);
}
inline void CloseKey(HKEY h) noexcept
{
    ::RegCloseKey(h);
}
inline void CloseModule(HMODULE h) noexcept
{
    ::FreeLibrary(h);
}
inline void FreeLocal(HLOCAL h) noexcept
{
    ::LocalFree(h);
}

// Traits for handles whose "none" is INVALID_HANDLE_VALUE: file searches (FindFirstFileW) and
// opened files (CreateFileW).
template <auto Close> struct InvalidValueTraits {
    using type = HANDLE;
    static HANDLE none() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { Close(h); }
};

inline void CloseFind(HANDLE h) noexcept
{
    ::FindClose(h);
}

} // namespace owned

using unique_handle = owned::Unique<owned::NullTraits<HANDLE, owned::CloseKernelHandle>>;
using unique_hkey = owned::Unique<owned::NullTraits<HKEY, owned::CloseKey>>;
using unique_hmodule = owned::Unique<owned::NullTraits<HMODULE, owned::CloseModule>>;
using unique_hlocal = owned::Unique<owned::NullTraits<HLOCAL, owned::FreeLocal>>;
using unique_hfind = owned::Unique<owned::InvalidValueTraits<owned::CloseFind>>;
using unique_hfile = owned::Unique<owned::InvalidValueTraits<owned::CloseKernelHandle>>;
