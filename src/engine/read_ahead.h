// Worker threads that read ahead of a run in the run's own order, so that a run with threads shows
// and leaves what the run on its own thread alone would: the workers list the folders the run
// will walk and read the files it will hand to the rewriter, and hold for each file what its turn
// needs (its block and counts and, in the replace modes, its new copy aside). The run takes
// everything in its order, on its own thread, where it shows, counts and swaps.
//
// The shape (docs/read_ahead.md gives the states, what guards each field and the argument): a
// bounded ring of items, one per file and per subfolder in the run's order, which a sequencer fills
// from the folders listed ahead; workers claim the items a few at a time and fill them; each
// result is checked after every earlier item was opened (a file's stamp, a folder's name), or at
// its swap; the run drains the ring in order, waiting on the item it needs, and does an item itself
// when no worker has begun it. The workers never raise, report, count or swap; what they cannot
// do is left to the run, and cancellation is a return value.
//
// Bounded: the ring's items, the folders listed ahead and the bytes of the blocks held, sized from
// the handles the process may still open and the threads; a line longer than kLongestLine, and a
// block larger than the rewriter holds whole, are left to the run where the worker stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_rewriter.h"
#include "engine/held_report.h"
#include "engine/run_state.h"
#include "platform/file_mask.h"
#include "platform/folder.h"
#include "platform/input_file.h"

namespace kestrawin {

class CodePage;

class ReadAhead {
 public:
  // A line longer than this is left to the run.
  static constexpr std::size_t kLongestLine = 1 << 20;

  // A folder of the walk as the read-ahead holds it.
  class Node;
  struct Item;

  struct Options {
    int workers = 1;
    // How many more handles the process may open, of which the read-ahead takes what it leaves
    // to the run.
    std::size_t handles_left = 0;
    // Called on the thread that read a file ahead, once it is read and before it is checked; a
    // test may change the file here.
    std::function<void(const std::string& path)> file_read;
  };

  // Whether `handles_left` leaves enough for a read-ahead with `workers` beside the run's own
  // handles; where it does not, the run does every file itself.
  static bool HasRoom(std::size_t handles_left, int workers);
  // The most handles a read-ahead with `workers` holds open at once, sized from `handles_left`:
  // never more than `handles_left` less what the run keeps for its own work.
  static std::size_t MostHandles(std::size_t handles_left, int workers);

  // `state` holds the options the run captured; the workers start at once. Raises
  // std::system_error when no thread can be had.
  ReadAhead(const RunState& state, const CodePage& code_page, Options options);
  // Stops the workers and waits for them; everything not taken is dropped.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The run's top folder, opened and listed by the run: read ahead from here on. `path` names it
  // in the report, with its trailing delimiter.
  Node* Start(std::shared_ptr<Folder> folder, std::string path, std::vector<FolderEntry> listing);
  // The entries of a folder the run walks, in the file system's order.
  static const std::vector<FolderEntry>& Entries(const Node& node);
  // Its folder, open until the run leaves it.
  static Folder& FolderOf(const Node& node);

  // At the subfolder at `entry` of `parent`, once the run walks it: the folder as listed ahead and
  // found still under its name, or null, when the run opens and walks it alone. At a link to a
  // folder, the folder listed ahead where the link led: the run walks it only if its own
  // following of the link comes to the same folder, and passes it over and leaves it otherwise.
  Node* EnterSubfolder(Node* parent, std::size_t entry);
  // The run walks `node` no further; what it held goes.
  void Leave(Node* node);
  // The run does not walk `node` after all: everything read ahead below it goes.
  void PassOver(Node* node);

  // A file at its turn, with what was read ahead for it. While it lives, the run works on the
  // file's item; the item goes when it ends.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    ~Turn();

    // Whether it was read through ahead of the run (else the run does the file itself).
    bool Read() const { return read_; }
    // Whether it was read, and found still as read, and nothing of it changes: in either mode
    // there is nothing to do, and nothing else of it may be asked for.
    bool Nothing() const { return nothing_; }
    // The rewriter that read it, its scan's end (kSuspended: the run goes on with it) and the mode
    // it was read in. The rewriter's block is held in the item.
    FileRewriter& Rewriter() const;
    FileRewriter::ScanEnd End() const;
    bool ReadDisplayOnly() const;
    // The identity of the file read, whether or not the rewriter still holds it.
    const FileIdentity& Identity() const;
    // Whether the file read is still as it was at its open (see StillAsOpened in the source); for
    // a rewriter that still holds its file.
    bool Unchanged() const;
    // What a worker or the run opened of it and did not read, to be read from there.
    InputFile TakeOpened();
    // The item goes now: its file is closed and what was made of it is dropped.
    void Release();

   private:
    friend class ReadAhead;
    ReadAhead* read_ahead_ = nullptr;
    Item* item_ = nullptr;
    bool read_ = false;
    bool nothing_ = false;
  };
  // The file at `entry` of `node` at its turn; an empty turn (no item) when it was not read ahead
  // in this run's order.
  Turn TakeFile(Node* node, std::size_t entry);

  // The mode the files are read in from now on (a click on the Actions group at a folder start);
  // what was read in the other is done again by the run.
  void FollowDisplayOnly(bool display_only) {
    if (display_only_.load(std::memory_order_relaxed) != display_only) {
      display_only_.store(display_only);
    }
  }

  // Whether the read-ahead may hold anything the run's own work could run short of: open handles,
  // or room on the disk. False once stopped.
  bool HoldsAnything() const { return !stopped_.load(); }
  // For the rest of the run, nothing is read ahead: the workers end, and every file, copy aside and
  // folder the read-ahead holds goes (the folders the run is walking stay until it leaves them).
  // What it answers from then on leaves every item to the run.
  void Stop();

  // While one lives, nothing read ahead takes room on the disk: the workers' copies aside are
  // removed (their files left to the run) and no worker makes another.
  class DiskPaused {
   public:
    explicit DiskPaused(ReadAhead& read_ahead);
    ~DiskPaused();
    DiskPaused(const DiskPaused&) = delete;
    DiskPaused& operator=(const DiskPaused&) = delete;

   private:
    ReadAhead& read_ahead_;
  };

 private:
  class Sequencer;
  // The ring's items and the folders listed ahead, at most.
  struct Sizes {
    std::uint64_t items = 0;
    std::size_t folders = 0;
  };
  static Sizes SizesFor(std::size_t handles_left, std::uint64_t workers);
  // What one thread reads with; made once per thread.
  struct Tools;
  // What the run let go of, for a worker to close and free.
  struct Garbage;

  // --- the workers ---
  void WorkerLoop();
  // Whether a worker may read another item of the claim it made in `epoch`.
  bool MayGoOn(std::uint32_t epoch) const;
  // Whether files may be read ahead now, within the bounds.
  bool MayRead() const;
  // Whether a worker may find something to do; under the lock.
  bool WorkMayBeThere() const;
  // Under the lock: the folder the sequencer waits for, when it waits to be listed; null else.
  Node* StalledListing() const;
  // Under the lock: whether a folder may be listed beyond what is sequenced. Folders listed ahead
  // hold a handle each until the run leaves them (see the sizing), and only so many are listed
  // beyond what is sequenced.
  bool MayListAhead() const;
  // Under the lock: whether a folder waits to be listed, within the bounds.
  bool ListingWanted() const;
  // Under the lock: the next folder to list, within the bounds; null when there is none.
  Node* NextListing();
  Node* FolderToList();
  // Under the lock: `node` waits to be listed, in the walk's order.
  void QueueListing(Node* node);
  // Under the lock: notes whether a folder waits to be listed, for the workers between reads.
  void NoteListingWanted();
  // Claims the next items to read, up to `largest` at once; false when none may start.
  bool ClaimItems(std::uint64_t& first, std::uint64_t& last, std::uint64_t largest);
  // Gives back the claimed items from `seq` on, which no thread has begun.
  void GiveBack(std::uint64_t seq);
  // Lists `node` (the lock held on entry, let go meanwhile) and publishes it; returns with the
  // lock let go, once the threads that wait for it were woken.
  void ListFolder(Node& node, std::unique_lock<std::mutex>& lock);
  // The folder the link `node` of `parent` leads to, found as the run finds it: only one that
  // passes the skip rules and lies within `top`; none else (the run follows the link itself).
  std::optional<Folder> OpenLinkedFolder(const Folder& parent, const Node& node,
                                         const Folder& top) const;
  // Under the lock: the sequencer fills the ring as far as the listings and the room allow.
  void FillRing();
  // Reads the file item `seq`, when no other thread has begun it; whether it did.
  bool ReadItem(std::uint64_t seq, Tools& tools, bool by_run);
  void ReadFile(std::uint64_t seq, Item& item, Tools& tools, bool by_run);
  // Whether the thread that has read item `seq` (held kBusy) makes its check itself, now: when
  // every item before it is read and every check before it taken.
  bool ChecksNext(std::uint64_t seq);
  // Takes the check of item `seq` when it is the next one due; false when it is not, or another
  // thread has taken it.
  bool ClaimCheck(std::uint64_t seq);
  // Sets the state of `item`, waking the run when it waits on it.
  void Publish(Item& item, std::uint32_t state);

  // --- the checks ---
  // Moves the frontier past the items read (or needing no read); every item before it has been
  // opened, so its results may be checked.
  void AdvanceFrontier();
  // Checks up to `most` results before the frontier that no other thread checks; how many it did.
  int CheckSome(int most);
  // Checks a result: its state from here on (kReady, kNothing or kLeft).
  std::uint32_t CheckItem(Item& item);

  // --- the run's side ---
  // The item at the ring's head, once it is the one for `entry` of `node`, with what stood before
  // it for folders passed over dropped; null when the run's place was not read ahead.
  Item* HeadItemFor(Node* node, std::size_t entry, bool folder);
  // Waits until the item at the ring's head is ready for the run, checking it or reading it the
  // run's own way when that is what it waits for; its state then.
  std::uint32_t AwaitHead(Item& item, std::uint64_t seq);
  // The run checks the item at the head itself, unless another thread does; false when one does.
  bool CheckHead(Item& item, std::uint64_t seq);
  // The run reads one item ahead of its turn as a worker would; false when there is none.
  bool HelpAhead();
  // The run waits until the word of `item` is no longer `tag`.
  void AwaitChange(Item& item, std::uint32_t tag);
  // Waits while a thread reads or checks `item`; its state then.
  std::uint32_t AwaitSettled(Item& item);
  void ReleaseHead();
  // Drops what `item` holds; its file closes, its copy aside goes.
  void DropResult(Item& item);
  // The same, but for the memory, which the slot's next use frees.
  void LetGo(Item& item);
  // Whether the ring's head holds an item of `node`'s folder or below it.
  bool ItemsLeftBelow(const Node& node) const;
  // Marks `node` and everything below it as passed over; the lock is held.
  void DiscardLocked(Node& node);
  // Refills the ring (`refill`) and wakes the workers held back for want of room, once there is
  // enough of it.
  void WakeIfRoom(bool refill);
  Item& At(std::uint64_t seq) const;

  // The run's options, as captured, and the tools' sources.
  RunState options_;
  const CodePage& code_page_;
  std::optional<FileMask> mask_;  // none: the mask is invalid, and no file is read ahead
  Options hooks_;

  // Set once, before the workers start.
  std::uint64_t capacity_ = 0;  // items in the ring, a power of two
  std::unique_ptr<Item[]> items_;
  std::int64_t max_held_bytes_ = 0;
  std::int64_t max_folders_ = 0;
  std::uint64_t help_distance_ = 0;  // the run reads ahead only while the workers are this close

  // Guards the nodes' states, plans and listings while they are made, the sequencer and what is
  // below that is not atomic.
  std::mutex mutex_;
  std::condition_variable work_;   // the workers wait here for work
  std::condition_variable moved_;  // the run waits here for a listing
  std::unique_ptr<Node> top_;
  std::unique_ptr<Sequencer> sequencer_;
  std::vector<Node*> to_list_;  // folders to list: a heap, the one the walk comes to first on top
  std::int64_t folders_held_ = 0;  // listed ahead, not yet left by the run
  std::int64_t listed_ahead_ = 0;  // listed, not yet reached by the sequencer
  std::vector<Garbage> garbage_;
  Item* turn_item_ = nullptr;  // the item of the turn the run holds (the run's alone)

  // Written under the lock, read anywhere.
  std::atomic<bool> stopping_{false};  // the workers end
  std::atomic<bool> stopped_{false};   // Stop(): nothing is read ahead any more
  std::atomic<int> disk_pauses_{0};
  std::atomic<bool> out_of_room_{false};      // the sequencer waits for room in the ring
  std::atomic<bool> listing_wanted_{false};   // a folder waits to be listed
  std::atomic<bool> garbage_waiting_{false};  // what the run let go of waits to be freed
  std::atomic<bool> display_only_;

  // The ring: items [head_, tail_) are the run's to take, in order. The run moves the head, the
  // sequencer the tail; claims move next_claim_, the threads that read move the frontier (every
  // item before it was opened) and the checkers check_next_ (every result before it is checked,
  // or being checked). Each on a cache line of its own, as each is written by other threads.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  alignas(64) std::atomic<std::uint64_t> next_claim_{0};
  alignas(64) std::atomic<std::uint64_t> frontier_{0};
  alignas(64) std::atomic<std::uint64_t> check_next_{0};
  // The bytes of the blocks held ahead; no read starts beyond the bound.
  alignas(64) std::atomic<std::int64_t> held_bytes_{0};
  std::atomic<bool> held_back_{false};  // a worker waits for room
  // Changed to call off every read under way (a pause, a stop).
  alignas(64) std::atomic<std::uint32_t> epoch_{0};
  // The item the run waits on, and where it waits: an item's change wakes it.
  std::atomic<const Item*> run_waits_on_{nullptr};
  std::mutex wait_mutex_;
  std::condition_variable changed_;
  std::unique_ptr<Tools> run_tools_;  // for the items the run reads ahead while it waits
  std::vector<std::thread> workers_;
};

}  // namespace kestrawin
