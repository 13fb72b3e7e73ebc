#include "ui/shell/ShellIconLoader.h"

#include <objbase.h>

#include <new>
#include <utility>

ShellIconLoader::ShellIconLoader(std::function<void()> ready)
    : ready_(std::move(ready)), thread_([this] { Run(); })
{
}

ShellIconLoader::~ShellIconLoader()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void ShellIconLoader::Request(Key item, PCIDLIST_ABSOLUTE pidl, bool isFolder)
{
    unique_pidl copy(ILCloneFull(pidl));
    if (!copy)
        throw std::bad_alloc();
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back({item, std::move(copy), isFolder});
    }
    wake_.notify_one();
}

HIMAGELIST ShellIconLoader::ImageList() const
{
    const std::lock_guard lock(mutex_);
    return images_;
}

std::vector<ShellIconLoader::Result> ShellIconLoader::TakeResults()
{
    const std::lock_guard lock(mutex_);
    signalled_ = false;
    return std::exchange(done_, {});
}

void ShellIconLoader::Deliver(const std::function<void()>& store)
{
    {
        const std::lock_guard lock(mutex_);
        store();
        if (signalled_ || stopping_)
            return;
        signalled_ = true;
    }
    ready_();
}

void ShellIconLoader::Run() noexcept
{
    // The shell's icon handlers expect an apartment-threaded caller, as on the window's
    // thread; nothing calls into this apartment, so waiting without a message loop is safe.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        const HIMAGELIST images = SystemSmallImageList();
        Deliver([&] { images_ = images; });
        for (;;) {
            Lookup next{};
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
                if (stopping_)
                    break;
                next = std::move(pending_.front());
                pending_.pop_front();
            }
            const ItemIcons icons = IconsOf(next.Pidl.get(), next.IsFolder);
            Deliver([&] { done_.push_back({next.Item, icons}); });
        }
    }
    catch (...) {
        // Out of memory: the icons not found yet stay blank; the tree works without them.
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
}
