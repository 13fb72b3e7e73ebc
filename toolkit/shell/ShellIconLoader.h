#pragma once
// Looks up the system's small icons of namespace items on a thread of its own, so that
// neither the process's first lookup (which builds the system's image list) nor the cost
// of each icon holds up the window's thread. The thread starts by fetching the image
// list, then serves the requests in their order. The owner's Ready function runs on the
// loader's thread when the image list or new results wait; the owner then collects them
// on its own thread. No windows.
#include "toolkit/shell/ShellNamespace.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class ShellIconLoader {
  public:
    using Key = std::uintptr_t; // the owner's name for an item; handed back with its icons
    // Finds the icons of one item; IconsOf unless a caller hands in another.
    using LookupFunction = std::function<ItemIcons(PCIDLIST_ABSOLUTE pidl, bool isFolder)>;

    struct Result {
        Key Item;
        ItemIcons Icons;
    };

    // The longest that destruction waits for a lookup under way (a folder on a network
    // that does not answer): the thread then finishes it alone and drops its result.
    static constexpr std::chrono::milliseconds ShutdownWait{500};

    // ready is called on the loader's thread, once per batch that waits to be collected,
    // and returns whether the owner was told (a posted message); it must not block on the
    // owner's thread. After a false, the next batch calls it again.
    explicit ShellIconLoader(std::function<bool()> ready, LookupFunction lookup = IconsOf);
    // Drops the lookups not yet started and waits at most ShutdownWait for the one under
    // way; ready is not called after this returns.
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
    struct State; // shared with the thread, which may outlive the loader by one lookup

    static void Run(const std::shared_ptr<State>& state) noexcept;

    std::shared_ptr<State> state_;
    std::thread thread_;
};
