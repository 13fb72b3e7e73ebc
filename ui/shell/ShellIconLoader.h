#pragma once
// Looks up the system's small icons of namespace items on a thread of its own, with COM
// initialised there, so that neither the process's first lookup (which builds the system's
// image list) nor the cost of each icon holds up the window's thread. The thread starts by
// fetching the image list, then serves the requests in their order. The owner's Ready
// function runs on the loader's thread when the image list or new results wait; the owner
// then collects them on its own thread. No windows.
#include "ui/shell/ShellNamespace.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ShellIconLoader {
  public:
    using Key = std::uintptr_t; // the owner's name for an item; handed back with its icons

    struct Result {
        Key Item;
        ItemIcons Icons;
    };

    // ready is called on the loader's thread, once per batch that waits to be collected; it
    // must not block on the owner's thread (posting a message is the intended use).
    explicit ShellIconLoader(std::function<void()> ready);
    // Drops the lookups not yet started, waits for the one under way; ready is not called
    // after this returns.
    ~ShellIconLoader();
    ShellIconLoader(const ShellIconLoader&) = delete;
    ShellIconLoader& operator=(const ShellIconLoader&) = delete;

    // Queues a lookup of the icons of the item that pidl names (the list is copied).
    void Request(Key item, PCIDLIST_ABSOLUTE pidl, bool isFolder);
    // SystemSmallImageList() once the loader's thread has fetched it; null before.
    HIMAGELIST ImageList() const;
    // The results that arrived since the last call, in the order of the requests.
    std::vector<Result> TakeResults();

  private:
    struct Lookup {
        Key Item;
        unique_pidl Pidl;
        bool IsFolder;
    };

    void Run() noexcept;
    // Stores what the thread found and calls ready unless a call is still uncollected.
    void Deliver(const std::function<void()>& store);

    std::function<void()> ready_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Lookup> pending_;
    std::vector<Result> done_;
    HIMAGELIST images_ = nullptr;
    bool stopping_ = false;
    bool signalled_ = false; // ready was called and the owner has not collected since
    std::thread thread_;     // last: it starts once everything it uses exists
};
