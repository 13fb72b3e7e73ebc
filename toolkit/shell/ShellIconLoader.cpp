#include "toolkit/shell/ShellIconLoader.h"

#include <objbase.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

struct ShellIconLoader::State {
    struct Lookup {
        Key Item;
        unique_pidl Pidl;
        bool IsFolder;
    };

    State(std::function<bool()> ready, LookupFunction lookup)
        : Ready(std::move(ready)), Find(std::move(lookup))
    {
    }

    // Stores what the thread found and tells the owner unless a call is still
    // uncollected. Under the lock, so that no call comes once the owner has stopped it.
    template <class Store> void Deliver(Store store)
    {
        const std::lock_guard lock(Mutex);
        store();
        if (Signalled || Stopping)
            return;
        // A message that could not be posted is not waiting: the next batch tries again.
        Signalled = Ready();
    }

    const std::function<bool()> Ready;
    const LookupFunction Find;
    std::mutex Mutex;
    std::condition_variable Wake;     // a request, or the stop
    std::condition_variable Finished; // the thread is done
    std::deque<Lookup> Pending;
    std::vector<Result> Done;
    HIMAGELIST Images = nullptr;
    bool Stopping = false;
    bool Signalled = false; // Ready was told and the owner has not collected since
    bool Ended = false;
};

ShellIconLoader::ShellIconLoader(std::function<bool()> ready, LookupFunction lookup)
    : state_(std::make_shared<State>(std::move(ready), std::move(lookup))),
      thread_([state = state_] { Run(state); })
{
}

ShellIconLoader::~ShellIconLoader()
{
    std::unique_lock lock(state_->Mutex);
    state_->Stopping = true;
    state_->Pending.clear();
    state_->Wake.notify_all();
    const bool ended =
        state_->Finished.wait_for(lock, ShutdownWait, [this] { return state_->Ended; });
    lock.unlock();
    // A lookup that does not come back must not keep the program from ending: the thread
    // keeps its share of the state and ends alone.
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

void ShellIconLoader::Request(Key item, PCIDLIST_ABSOLUTE pidl, bool isFolder)
{
    unique_pidl copy(ILCloneFull(pidl));
    if (!copy)
        throw std::bad_alloc();
    {
        const std::lock_guard lock(state_->Mutex);
        state_->Pending.push_back({item, std::move(copy), isFolder});
    }
    state_->Wake.notify_one();
}

HIMAGELIST ShellIconLoader::ImageList() const
{
    const std::lock_guard lock(state_->Mutex);
    return state_->Images;
}

std::vector<ShellIconLoader::Result> ShellIconLoader::TakeResults()
{
    const std::lock_guard lock(state_->Mutex);
    state_->Signalled = false;
    return std::exchange(state_->Done, {});
}

void ShellIconLoader::Run(const std::shared_ptr<State>& state) noexcept
{
    // A multi-threaded apartment: this thread waits on a condition, never in a message
    // loop, which a single-threaded apartment would need to serve calls into it.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        const HIMAGELIST images = SystemSmallImageList();
        state->Deliver([&] { state->Images = images; });
        for (;;) {
            State::Lookup next{};
            {
                std::unique_lock lock(state->Mutex);
                state->Wake.wait(lock, [&] { return state->Stopping || !state->Pending.empty(); });
                if (state->Stopping)
                    break;
                next = std::move(state->Pending.front());
                state->Pending.pop_front();
            }
            const ItemIcons icons = state->Find(next.Pidl.get(), next.IsFolder);
            state->Deliver([&] { state->Done.push_back({next.Item, icons}); });
        }
    }
    catch (...) {
        // Out of memory: the icons not found yet stay blank; the tree works without them.
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    {
        const std::lock_guard lock(state->Mutex);
        state->Ended = true;
    }
    state->Finished.notify_all();
}
