#include "engine/read_ahead.h"

#include <algorithm>
#include <bit>
#include <system_error>
#include <utility>

#include "engine/lock_soon.h"
#include "engine/walk_rules.h"
#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/folder_enum.h"
#include "platform/handle_room.h"
#include "platform/thread_priority.h"

namespace kestrawin {

namespace {

// An item's state, held with its sequence number in one atomic word (see Tag). docs/read_ahead.md
// draws how they follow one another.
enum ItemState : std::uint32_t {
  kEmpty,     // no item: the slot waits for the sequencer
  kFree,      // sequenced; no thread has begun it
  kOpened,    // free again, its file held open (given back by the run, which found it large)
  kBusy,      // a thread reads it, or the run does it at its turn
  kDone,      // read; waits for its check
  kChecking,  // a thread checks it
  kReady,     // checked, or it needs no check: the run takes it as it is
  kNothing,   // checked, and nothing of it changes: the run passes it by, in either mode
  kLeft,      // the run does it itself (a failure, a failed check, a result dropped)
};

constexpr std::uint32_t kStateBits = 4;
constexpr std::uint32_t kStateMask = (1u << kStateBits) - 1;

// The word of item `seq` in `state`. Sequence numbers are kept modulo 2^28: a slot is reused only
// once its item is taken, so two items that share a slot are never alive together.
std::uint32_t Tag(std::uint64_t seq, std::uint32_t state) {
  return static_cast<std::uint32_t>(seq << kStateBits) | state;
}
std::uint32_t StateOf(std::uint32_t tag) {
  return tag & kStateMask;
}
bool IsOf(std::uint32_t tag, std::uint64_t seq) {
  return (tag & ~kStateMask) == Tag(seq, 0);
}
// Whether no thread has read the item yet, or one reads it now.
bool NotYetRead(std::uint32_t state) {
  return state == kFree || state == kOpened || state == kBusy;
}

// How long the run looks at an item that is about to change before it waits to be woken: about
// the time a check takes, far less than a wake-up.
constexpr int kSpinsBeforeWaiting = 512;

void RaiseTo(std::atomic<std::uint64_t>& value, std::uint64_t at_least) {
  std::uint64_t now = value.load();
  while (now < at_least && !value.compare_exchange_weak(now, at_least)) {
  }
}

void LowerTo(std::atomic<std::uint64_t>& value, std::uint64_t at_most) {
  std::uint64_t now = value.load();
  while (now > at_most && !value.compare_exchange_weak(now, at_most)) {
  }
}

// The handles the run keeps for its own work beyond what the read-ahead may hold: the folders on
// its path, the file it does, its copy aside and the scratch file of a held block.
constexpr std::size_t kRunHandles = 64;
// The most handles an item holds (its file, its copy aside and the copy's folder, a scratch file):
// the ring is sized so that its items, at that, take half the handles the read-ahead has, the
// folders listed ahead (one each) a quarter, and the reads and listings under way the rest.
constexpr std::size_t kHandlesPerItem = 4;
// What one thread's read or listing under way may hold besides the items: a listing's folder and
// its description, a read's file, copy aside, the copy's folder and a scratch file.
constexpr std::size_t kHandlesPerThread = 6;
// Fewer items than this in the ring are not worth the threads: the run does every file itself.
constexpr std::uint64_t kFewestItems = 8;
// The largest file the run reads ahead of its turn while it waits; a larger one it opens and
// gives back to the workers.
constexpr std::int64_t kHelpLargest = 1 << 20;
// The ring is refilled once this share of it (1/kRefillShare) is free, so that the workers seldom
// find every item taken: refilled only once half of it was free, a run with 15 threads took 8%
// longer.
constexpr std::uint64_t kRefillShare = 8;
// Held blocks' bytes per worker, and items per worker in the ring.
constexpr std::int64_t kHeldBytesPerWorker = 2 << 20;
constexpr std::uint64_t kItemsPerWorker = 128;
constexpr std::uint64_t kMostItems = 2048;
// Folders listed ahead and not yet left by the run, at most: a tree of many folders and few files
// to read fills the ring with its folders.
constexpr std::size_t kMostFoldersAhead = 2048;
// Folders listed beyond the sequencer's place, at most: enough that it seldom waits for a
// listing, few enough that the files near the run's turn are read first (with 15 threads on the
// Linux sources, 64 took 4% longer, 16 a third longer, 2,048 3% longer).
constexpr std::int64_t kListedAhead = 256;
// How many items a worker claims at once: one just ahead of the run, up to this many far ahead.
constexpr std::uint64_t kLargestClaim = 64;
// How many checks a worker makes between two reads, and when it has nothing to read.
constexpr int kChecksBetweenReads = 2;
constexpr int kChecksWhenIdle = 64;

// Whether a file read ahead for a run in this mode may stay open until its turn: where an open
// file keeps its names, a run that swaps files holds none open ahead (the same file reached by
// another name would then refuse its swap).
bool FilesAheadInMode(bool display_only) {
  return display_only || !OpenFilesHoldTheirNames();
}

// Whether `file`, opened by its name, is still as it was opened: the same content and attributes,
// and still under its name. Taking the name from it, or putting another file in its place,
// changes its change time, and a file that lost its last name since its open has none.
bool StillAsOpened(const InputFile& file) {
  try {
    const FileStamp now = file.StampNow();
    return now == file.StampAtOpen() && now.names > 0;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

class ReadAhead::Node {
 public:
  struct Planned {
    std::uint32_t entry = 0;
    Node* subfolder = nullptr;  // none: a file
  };
  enum class State { kQueued, kListing, kListed, kLeftToRun };

  Node* parent = nullptr;
  std::uint32_t entry = 0;  // in the parent's listing
  bool link = false;        // a link to a folder, walked under the link's name
  std::uint32_t depth = 0;  // below the top folder
  std::string name;         // in the parent's folder
  std::string path;         // in the report, with its trailing delimiter
  // Set by its listing, before the listing is published under the lock; then read-only until the
  // run leaves the folder.
  std::shared_ptr<Folder> folder;
  FileIdentity identity;
  std::vector<FolderEntry> entries;
  std::vector<Planned> plan;  // the entries the run will visit: subfolders, and files to read
  std::vector<std::unique_ptr<Node>> children;
  // Under the lock.
  State state = State::kQueued;
  bool entered = false;  // the run walks it
  bool holds_handle = false;
  // Set under the lock; read without it, to call reads off and to drop items.
  std::atomic<bool> passed_over{false};
};

// Everything of a folder that the run has left but its node, which stays until the read-ahead ends.
struct ReadAhead::Garbage {
  std::shared_ptr<Folder> folder;
  std::vector<FolderEntry> entries;
  std::vector<Node::Planned> plan;
  std::string name;
  std::string path;
};

namespace {

// The entries of `node`'s listing that the run will visit, in its order, with a node for each
// subfolder and each link to a folder: the same skip rules and mask as the run's. Links to files
// are left to the run, which follows them itself.
void PlanFolder(ReadAhead::Node& node, const std::vector<FolderEntry>& listing,
                bool include_subfolders, const std::optional<FileMask>& mask,
                std::vector<ReadAhead::Node::Planned>& plan,
                std::vector<std::unique_ptr<ReadAhead::Node>>& children) {
  for (std::uint32_t entry = 0; entry < listing.size(); ++entry) {
    const FolderEntry& found = listing[entry];
    const bool link = (found.attributes & kAttrSymLink) != 0;
    switch (Classify(found.name, found.attributes, include_subfolders)) {
      case Visit::kPassOver:
        break;
      case Visit::kWalk: {
        auto child = std::make_unique<ReadAhead::Node>();
        child->parent = &node;
        child->entry = entry;
        child->link = link;
        child->depth = node.depth + 1;
        child->name = found.name;
        child->path = WithTrailingDelimiter(node.path + found.name);
        plan.push_back(ReadAhead::Node::Planned{entry, child.get()});
        children.push_back(std::move(child));
        break;
      }
      case Visit::kFile:
        // An invalid mask plans no file: the run meets it at its first.
        if (!link && mask && mask->Matches(found.name)) {
          plan.push_back(ReadAhead::Node::Planned{entry, nullptr});
        }
        break;
    }
  }
}

// Whether the walk comes to folder `a` before folder `b`: a folder comes before everything below
// it, and of two folders in different branches, the one whose branch is listed first.
bool WalksBefore(const ReadAhead::Node* a, const ReadAhead::Node* b) {
  if (a == b) return false;
  while (b->depth > a->depth) {
    b = b->parent;
    if (b == a) return true;  // a holds b
  }
  while (a->depth > b->depth) {
    a = a->parent;
    if (a == b) return false;  // b holds a
  }
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  return a->entry < b->entry;
}

// Orders a heap with the folder the walk comes to first on top.
struct LaterInTheWalk {
  bool operator()(const ReadAhead::Node* a, const ReadAhead::Node* b) const {
    return WalksBefore(b, a);
  }
};

}  // namespace

struct ReadAhead::Item {
  std::atomic<std::uint32_t> tag{Tag(0, kEmpty)};
  // Written by the sequencer before the item is published; then read-only until it is taken.
  Node* node = nullptr;  // the folder that holds the entry
  std::uint32_t entry = 0;
  Node* subfolder = nullptr;  // a subfolder's item: the subfolder
  // What was made of a file: written by the thread that holds it kBusy or kChecking, read after by
  // the others, in the order the tag's changes give. The rewriter works in its node's folder,
  // which the run leaves only once every item of it is taken. Once an item is taken, what is left
  // of its rewriter holds memory alone, freed as the slot is used again (on a worker's thread, so
  // that the run's thread spends nothing on it).
  std::optional<FileRewriter> rewriter;
  std::uint32_t epoch = 0;  // when it was begun: a pause or a stop since calls it off
  FileRewriter::ScanEnd end = FileRewriter::ScanEnd::kNothing;
  bool display_only = false;
  FileIdentity identity;  // of the file read, kept once it is closed
  InputFile opened;       // opened, not read
  // Kept from use to use, so that its memory is allocated seldom. A scan held whole stops once
  // the block passes the memory bound of the run's own (see FileRewriter::kSuspended): with room
  // for the line that passes it, a block read ahead seldom goes to a scratch file.
  HeldReport held{4 * HeldReport::kMemoryBound};
  std::int64_t held_bytes = 0;
};

struct ReadAhead::Tools {
  Tools(const RunState& state, const CodePage& code_page) : scan(state, code_page) {
    scan.reader.LimitLineLength(kLongestLine);
  }
  ScanTools scan;
  std::string path;  // of the file read, its memory kept from file to file
};

// The walk's order, made from the folders listed: it fills the ring with the items of the folder
// on top of its path, one by one, descending into each subfolder listed where it stands, and stops
// at a subfolder not yet listed or when the ring is full. Used under the lock.
class ReadAhead::Sequencer {
 public:
  explicit Sequencer(Node* top) { path_.push_back(Frame{top, 0}); }

  // Fills the ring from `tail` up to `end` (exclusive); returns the new tail.
  template <typename Emit>
  std::uint64_t Fill(std::uint64_t tail, std::uint64_t end, Emit emit) {
    stalled_on_ = nullptr;
    while (!path_.empty() && tail < end) {
      Frame& frame = path_.back();
      Node& node = *frame.node;
      // A folder passed over, or left by the run (its plan let go), is done with.
      if (node.passed_over || frame.next >= node.plan.size()) {
        path_.pop_back();
        continue;
      }
      const Node::Planned planned = node.plan[frame.next];
      Node* const subfolder = planned.subfolder;
      if (subfolder == nullptr) {
        emit(tail++, node, planned.entry, nullptr, kFree);
        ++frame.next;
        continue;
      }
      if (subfolder->state == Node::State::kQueued || subfolder->state == Node::State::kListing) {
        stalled_on_ = subfolder;
        break;
      }
      ++frame.next;
      if (subfolder->state == Node::State::kListed) ++reached_;
      if (subfolder->state == Node::State::kLeftToRun || subfolder->passed_over) {
        emit(tail++, node, planned.entry, subfolder, kLeft);
        continue;
      }
      emit(tail++, node, planned.entry, subfolder, kDone);
      path_.push_back(Frame{subfolder, 0});
    }
    return tail;
  }
  // The folder not yet listed that the walk waits for; null when it waits for none.
  Node* StalledOn() const { return stalled_on_; }
  // How many folders listed it has reached, and so filled in the ring.
  std::int64_t Reached() const { return reached_; }
  bool Finished() const { return path_.empty(); }

 private:
  struct Frame {
    Node* node;
    std::size_t next;  // in its plan
  };
  std::vector<Frame> path_;
  Node* stalled_on_ = nullptr;
  std::int64_t reached_ = 0;
};

// --- making and ending ---------------------------------------------------------------------

ReadAhead::ReadAhead(const RunState& state, const CodePage& code_page, Options options)
    : options_(state),
      code_page_(code_page),
      hooks_(std::move(options)),
      display_only_(state.DisplayOnly) {
  options_.ReportMemo = nullptr;
  try {
    mask_.emplace(FileMask::Compile(state.FileMask, code_page));
  } catch (const Exception&) {
    // The run meets the invalid mask itself, at its first file.
  }
  const auto workers = static_cast<std::uint64_t>(std::max(hooks_.workers, 1));
  const Sizes sizes = SizesFor(hooks_.handles_left, workers);
  capacity_ = sizes.items;
  items_ = std::make_unique<Item[]>(capacity_);
  max_held_bytes_ = kHeldBytesPerWorker * static_cast<std::int64_t>(workers + 2);
  max_folders_ = static_cast<std::int64_t>(sizes.folders);
  help_distance_ = std::min<std::uint64_t>(capacity_ / 2, std::max<std::uint64_t>(16, 8 * workers));
  // Room for them all before any worker opens one (see MakeRoomForHandles).
  MakeRoomForHandles(MostHandles(hooks_.handles_left, hooks_.workers) + kRunHandles);
  try {
    for (std::uint64_t i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    epoch_.fetch_add(1);
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // What was not taken goes: its files close, its copies aside are removed.
  for (std::uint64_t seq = head_; seq < tail_; ++seq) DropResult(At(seq));
  for (std::uint64_t i = 0; i < capacity_; ++i) items_[i].rewriter.reset();
}

ReadAhead::Sizes ReadAhead::SizesFor(std::size_t handles_left, std::uint64_t workers) {
  // Of the handles left beside the run's and the reads and listings under way (one of each per
  // thread, at their most), the items take at most half (each at its most) and the folders listed
  // ahead a quarter (one each).
  const std::size_t under_way = (workers + 1) * kHandlesPerThread;
  const std::size_t handles =
      handles_left > kRunHandles + under_way ? handles_left - kRunHandles - under_way : 0;
  Sizes sizes;
  sizes.items = std::bit_floor(std::max<std::uint64_t>(
      std::min(std::clamp(kItemsPerWorker * workers, kItemsPerWorker, kMostItems),
               handles / (2 * kHandlesPerItem)),
      1));
  sizes.folders = std::min<std::size_t>(kMostFoldersAhead, handles / 4);
  return sizes;
}

bool ReadAhead::HasRoom(std::size_t handles_left, int workers) {
  const auto count = static_cast<std::uint64_t>(std::max(workers, 1));
  return handles_left > kRunHandles + (count + 1) * kHandlesPerThread &&
         SizesFor(handles_left, count).items >= kFewestItems;
}

std::size_t ReadAhead::MostHandles(std::size_t handles_left, int workers) {
  const auto count = static_cast<std::uint64_t>(std::max(workers, 1));
  const Sizes sizes = SizesFor(handles_left, count);
  return sizes.items * kHandlesPerItem + sizes.folders + (count + 1) * kHandlesPerThread;
}

ReadAhead::Item& ReadAhead::At(std::uint64_t seq) const {
  return items_[seq & (capacity_ - 1)];
}

ReadAhead::Node* ReadAhead::Start(std::shared_ptr<Folder> folder, std::string path,
                                  std::vector<FolderEntry> listing) {
  auto top = std::make_unique<Node>();
  top->path = std::move(path);
  top->folder = std::move(folder);
  top->identity = top->folder->Identity();
  top->entries = std::move(listing);
  top->state = Node::State::kListed;
  top->entered = true;
  Node* const node = top.get();
  PlanFolder(*node, node->entries, options_.IncludeSubfolders, mask_, node->plan, node->children);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    top_ = std::move(top);
    for (const std::unique_ptr<Node>& child : node->children) QueueListing(child.get());
    sequencer_ = std::make_unique<Sequencer>(node);
    FillRing();
  }
  work_.notify_all();
  return node;
}

const std::vector<FolderEntry>& ReadAhead::Entries(const Node& node) {
  return node.entries;
}

Folder& ReadAhead::FolderOf(const Node& node) {
  return *node.folder;
}

// --- the workers ---------------------------------------------------------------------------

void ReadAhead::WorkerLoop() {
  // The run's thread is the one all the workers' work waits on: it goes first.
  YieldToOtherThreads();
  std::optional<Tools> tools;
  while (!stopping_.load(std::memory_order_relaxed)) {
    // The lock only for what needs it: a folder to list, or what the run let go of.
    if (listing_wanted_.load(std::memory_order_relaxed) ||
        garbage_waiting_.load(std::memory_order_relaxed)) {
      // A worker that finds the lock taken reads rather than wait for it.
      std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
      if (!lock.owns_lock()) {
        // on to the reads
      } else if (!garbage_.empty()) {
        std::vector<Garbage> dropped = std::move(garbage_);
        garbage_.clear();
        garbage_waiting_ = false;
        lock.unlock();
        dropped.clear();
        continue;
      } else if (Node* node = NextListing()) {
        ListFolder(*node, lock);
        continue;
      }
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const bool claimed = ClaimItems(first, last, kLargestClaim);
    if (claimed) {
      const std::uint32_t epoch = epoch_.load();
      std::uint64_t seq = first;
      try {
        if (!tools) tools.emplace(options_, code_page_);
        // A claim is read through before a folder waiting to be listed is looked at: cutting it
        // short to give the rest back costs more, on the shared counters, than the listing
        // waits (a claim near the run's turn is one item; the run lists a folder its turn
        // needs itself when no worker has begun it).
        for (; seq < last && MayGoOn(epoch); ++seq) {
          if (ReadItem(seq, *tools, false)) CheckSome(kChecksBetweenReads);
        }
      } catch (...) {
        // No memory for the tools: the items claimed are the run's to do.
      }
      // What is left of the claim, when reads were called off or the bounds reached, goes back.
      if (seq < last) GiveBack(seq);
    }
    if (CheckSome(kChecksWhenIdle) > 0 || claimed) continue;
    std::unique_lock<std::mutex> lock = LockedSoon(mutex_);
    work_.wait(lock, [this] { return stopping_ || WorkMayBeThere() || !garbage_.empty(); });
  }
}

bool ReadAhead::MayGoOn(std::uint32_t epoch) const {
  return epoch_.load(std::memory_order_relaxed) == epoch && MayRead();
}

bool ReadAhead::MayRead() const {
  const bool display_only = display_only_.load(std::memory_order_relaxed);
  if (stopping_.load(std::memory_order_relaxed) || !FilesAheadInMode(display_only) ||
      (disk_pauses_.load(std::memory_order_relaxed) > 0 && !display_only)) {
    return false;
  }
  return held_bytes_.load(std::memory_order_relaxed) < max_held_bytes_;
}

ReadAhead::Node* ReadAhead::StalledListing() const {
  Node* const needed = sequencer_ ? sequencer_->StalledOn() : nullptr;
  return needed != nullptr && needed->state == Node::State::kQueued ? needed : nullptr;
}

bool ReadAhead::MayListAhead() const {
  return folders_held_ < max_folders_ && listed_ahead_ < kListedAhead;
}

bool ReadAhead::ListingWanted() const {
  return StalledListing() != nullptr || (!to_list_.empty() && MayListAhead());
}

bool ReadAhead::WorkMayBeThere() const {
  if (ListingWanted()) return true;
  return std::max(next_claim_.load(), head_.load()) < tail_.load() && MayRead();
}

ReadAhead::Node* ReadAhead::NextListing() {
  Node* const node = FolderToList();
  NoteListingWanted();
  return node;
}

ReadAhead::Node* ReadAhead::FolderToList() {
  if (stopped_) return nullptr;
  // What the walk's order waits for comes first.
  if (Node* const needed = StalledListing()) return needed;
  if (!MayListAhead()) return nullptr;
  while (!to_list_.empty()) {
    std::pop_heap(to_list_.begin(), to_list_.end(), LaterInTheWalk());
    Node* const node = to_list_.back();
    to_list_.pop_back();
    if (node->state == Node::State::kQueued && !node->passed_over) return node;
  }
  return nullptr;
}

void ReadAhead::QueueListing(Node* node) {
  to_list_.push_back(node);
  std::push_heap(to_list_.begin(), to_list_.end(), LaterInTheWalk());
}

bool ReadAhead::ClaimItems(std::uint64_t& first, std::uint64_t& last, std::uint64_t largest) {
  if (!MayRead()) {
    held_back_ = true;
    return false;
  }
  std::uint64_t next = next_claim_.load();
  for (;;) {
    const std::uint64_t head = head_.load();
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    first = std::max(next, head);
    if (first >= tail) return false;
    // Near the run's turn one item at a time, so that none waits behind another; further on more,
    // so that claiming is rare beside reading.
    const std::uint64_t count = std::clamp<std::uint64_t>((first - head) / 8, 1, largest);
    last = std::min(tail, first + count);
    if (next_claim_.compare_exchange_weak(next, last)) return true;
  }
}

void ReadAhead::GiveBack(std::uint64_t seq) {
  // The items themselves say which thread begins them: claiming again from here passes over
  // those begun since.
  LowerTo(next_claim_, seq);
}

void ReadAhead::ListFolder(Node& node, std::unique_lock<std::mutex>& lock) {
  node.state = Node::State::kListing;
  const std::shared_ptr<Folder> parent = node.parent ? node.parent->folder : nullptr;
  const std::shared_ptr<Folder> top = node.link ? top_->folder : nullptr;
  // The folders above it, whose identities a loop (a bind mount, a link) would repeat.
  std::vector<FileIdentity> above;
  for (const Node* up = node.parent; up != nullptr; up = up->parent) above.push_back(up->identity);
  lock.unlock();

  std::shared_ptr<Folder> folder;
  std::optional<std::vector<FolderEntry>> listing;
  std::vector<Node::Planned> plan;
  std::vector<std::unique_ptr<Node>> children;
  try {
    std::optional<Folder> opened;
    if (parent && !node.link) {
      opened = parent->OpenSubfolder(node.name);
    } else if (parent && top) {
      opened = OpenLinkedFolder(*parent, node, *top);
    }
    if (opened && std::find(above.begin(), above.end(), opened->Identity()) == above.end()) {
      folder = std::make_shared<Folder>(std::move(*opened));
      listing = folder->List(kWalkListed);
    }
    if (listing) PlanFolder(node, *listing, options_.IncludeSubfolders, mask_, plan, children);
  } catch (...) {
    listing.reset();  // no memory: the run walks the folder itself
  }

  lock = LockedSoon(mutex_);
  if (!listing || node.passed_over || stopped_) {
    // The run walks it itself, if at all; what was opened is closed without the lock.
    node.state = Node::State::kLeftToRun;
    lock.unlock();
    folder.reset();
    children.clear();
    lock.lock();
  } else {
    node.folder = std::move(folder);
    node.identity = node.folder->Identity();
    node.entries = std::move(*listing);
    node.plan = std::move(plan);
    node.children = std::move(children);
    node.state = Node::State::kListed;
    node.holds_handle = true;
    ++folders_held_;
    ++listed_ahead_;
    for (const std::unique_ptr<Node>& child : node.children) QueueListing(child.get());
  }
  FillRing();
  // The threads woken find the lock free.
  lock.unlock();
  work_.notify_all();
  moved_.notify_all();
}

std::optional<Folder> ReadAhead::OpenLinkedFolder(const Folder& parent, const Node& node,
                                                  const Folder& top) const {
  LinkEnd end = parent.FollowLink(node.name, node.path);
  std::optional<Folder> target = FolderAtLinkEnd(
      end, options_.IncludeSubfolders,
      [](const Folder& holder, const std::string& name) { return holder.OpenSubfolder(name); });
  if (target && !target->LiesWithin(top)) target.reset();
  return target;
}

void ReadAhead::NoteListingWanted() {
  listing_wanted_ = !stopped_ && ListingWanted();
}

void ReadAhead::FillRing() {
  if (!sequencer_ || stopped_) return;
  const std::uint64_t end = head_.load() + capacity_;
  const std::int64_t reached = sequencer_->Reached();
  const std::uint64_t tail =
      sequencer_->Fill(tail_.load(), end,
                       [this](std::uint64_t seq, Node& node, std::uint32_t entry, Node* subfolder,
                              std::uint32_t state) {
                         Item& item = At(seq);
                         item.node = &node;
                         item.entry = entry;
                         item.subfolder = subfolder;
                         item.tag.store(Tag(seq, state), std::memory_order_release);
                       });
  tail_.store(tail, std::memory_order_release);
  listed_ahead_ -= sequencer_->Reached() - reached;
  out_of_room_ = !sequencer_->Finished() && tail == end;
  NoteListingWanted();
}

bool ReadAhead::ReadItem(std::uint64_t seq, Tools& tools, bool by_run) {
  Item& item = At(seq);
  std::uint32_t tag = item.tag.load(std::memory_order_acquire);
  const std::uint32_t state = StateOf(tag);
  if (!IsOf(tag, seq) || (state != kFree && state != kOpened) ||
      !item.tag.compare_exchange_strong(tag, Tag(seq, kBusy), std::memory_order_acq_rel)) {
    return false;  // begun by another thread, or no file
  }
  // A pause that came as the item was taken finds it taken (and waits for it), or is seen here.
  if (disk_pauses_.load() > 0 && !display_only_.load()) {
    Publish(item, state);
    return false;
  }
  ReadFile(seq, item, tools, by_run);
  return true;
}

void ReadAhead::ReadFile(std::uint64_t seq, Item& item, Tools& tools, bool by_run) {
  Node& node = *item.node;
  const bool display_only = display_only_.load();
  const std::string& name = node.entries[item.entry].name;
  std::string& path = tools.path;
  path.assign(node.path).append(name);
  item.display_only = display_only;
  item.epoch = epoch_.load();
  const RewriteOptions options{display_only, options_.FirstChangeOnly, options_.KeepBackup};
  // The read is called off once a pause or a stop comes, or the run passes the folder over.
  const FileRewriter::Setup setup{
      tools.scan, item.held, options, BlockRelease::kAtCompletion, nullptr, [this, &item] {
        return epoch_.load(std::memory_order_relaxed) == item.epoch &&
               !item.node->passed_over.load(std::memory_order_relaxed);
      }};
  // The names of the slot's last rewriter hold this one's: no allocation for them per file.
  FileRewriter::Names names;
  if (item.rewriter) names = item.rewriter->TakeNames();
  FileRewriter& rewriter =
      item.rewriter.emplace(setup, *node.folder, name, path, path, std::move(names));
  std::uint32_t state = kLeft;
  try {
    if (item.opened.IsOpen()) {
      rewriter.UseOpened(std::move(item.opened));
    } else {
      rewriter.Open();
    }
    item.identity = rewriter.File().Identity();
    if (by_run && rewriter.File().StampAtOpen().size > kHelpLargest) {
      // Too large to keep the run from its turn: given back, open, for a worker to read.
      item.opened = rewriter.TakeFile();
      item.rewriter.reset();
      Publish(item, kOpened);
      return;
    }
    item.end = rewriter.Scan();
    if (item.end != FileRewriter::ScanEnd::kCalledOff) {
      if (hooks_.file_read) hooks_.file_read(path);
      state = item.end == FileRewriter::ScanEnd::kCopyToSwapIn ||
                      item.end == FileRewriter::ScanEnd::kSuspended
                  ? kReady  // checked at its turn: by its swap, or by the run before it goes on
                  : kDone;
    }
  } catch (...) {
    // Left to the run, which meets whatever this was at the file's turn.
  }
  if (state == kLeft) {
    item.rewriter.reset();
    item.held.Clear();
    Publish(item, kLeft);
    return;
  }
  item.held_bytes = item.held.HeldBytes();
  if (item.held_bytes != 0) held_bytes_ += item.held_bytes;
  if (state == kDone && ChecksNext(seq)) state = CheckItem(item);
  Publish(item, state);
}

bool ReadAhead::ChecksNext(std::uint64_t seq) {
  // Every item before it read (the frontier stops at this one, still held), and its check the
  // next one due: made here, where the item's file and memory are at hand, rather than handed on.
  AdvanceFrontier();
  return frontier_.load() == seq && ClaimCheck(seq);
}

bool ReadAhead::ClaimCheck(std::uint64_t seq) {
  // Every check before it is taken, or its item taken by the run (below the head).
  std::uint64_t next = check_next_.load();
  while (std::max(next, head_.load()) == seq) {
    if (check_next_.compare_exchange_weak(next, seq + 1)) return true;
  }
  return false;
}

void ReadAhead::Publish(Item& item, std::uint32_t state) {
  const std::uint32_t tag = item.tag.load(std::memory_order_relaxed);
  item.tag.store((tag & ~kStateMask) | state);
  // Only the run waits on an item, and it says which first: no other change costs a wake-up. The
  // store above comes before this look, and the run's saying before its own look at the tag, so
  // that one of the two sees the other.
  if (run_waits_on_.load() == &item) {
    const std::lock_guard<std::mutex> lock(wait_mutex_);
    changed_.notify_one();
  }
}

void ReadAhead::AwaitChange(Item& item, std::uint32_t tag) {
  for (int spin = 0; spin < kSpinsBeforeWaiting; ++spin) {
    if (item.tag.load(std::memory_order_acquire) != tag) return;
    CpuRelax();
  }
  std::unique_lock<std::mutex> lock(wait_mutex_);
  run_waits_on_.store(&item);
  while (item.tag.load() == tag) changed_.wait(lock);
  run_waits_on_.store(nullptr);
}

// --- the checks ----------------------------------------------------------------------------

void ReadAhead::AdvanceFrontier() {
  std::uint64_t at = std::max(frontier_.load(), head_.load());
  const std::uint64_t tail = tail_.load(std::memory_order_acquire);
  for (; at < tail; ++at) {
    const std::uint32_t tag = At(at).tag.load(std::memory_order_acquire);
    if (!IsOf(tag, at) || NotYetRead(StateOf(tag))) break;
  }
  RaiseTo(frontier_, at);
}

// A result is checked once every item before it was opened, so that the moments at which the
// checks find the items as they were read follow the run's order (docs/read_ahead.md); the checks
// themselves run side by side, on whichever threads come by.
int ReadAhead::CheckSome(int most) {
  AdvanceFrontier();
  int checked = 0;
  std::uint64_t next = check_next_.load();
  while (checked < most) {
    const std::uint64_t at = std::max(next, head_.load());
    if (at >= frontier_.load()) break;
    if (!check_next_.compare_exchange_weak(next, at + 1)) continue;
    next = at + 1;
    Item& item = At(at);
    std::uint32_t tag = item.tag.load(std::memory_order_acquire);
    if (!IsOf(tag, at) || StateOf(tag) != kDone ||
        !item.tag.compare_exchange_strong(tag, Tag(at, kChecking), std::memory_order_acq_rel)) {
      continue;  // needs no check, or was taken from the checks
    }
    Publish(item, CheckItem(item));
    ++checked;
  }
  return checked;
}

std::uint32_t ReadAhead::CheckItem(Item& item) {
  if (item.subfolder != nullptr) {
    // A folder read ahead is walked only while its name still leads to it; a link's, only when
    // the run, following the link at its turn, comes to the same folder (see EnterSubfolder).
    const Node& folder = *item.subfolder;
    if (folder.link) return kReady;
    const std::optional<EntryStatus> now = item.node->folder->StatusOf(folder.name);
    return now && now->kind == kAttrDirectory && now->identity == folder.identity ? kReady : kLeft;
  }
  FileRewriter& rewriter = *item.rewriter;
  const bool unchanged = StillAsOpened(rewriter.File());
  // Nothing needs the file from here on: its checked result stands without it.
  InputFile file = rewriter.TakeFile();
  file = InputFile();
  if (!unchanged) {
    DropResult(item);
    return kLeft;
  }
  // A file in which nothing changes holds nothing more: the run only passes it by.
  if (item.end == FileRewriter::ScanEnd::kNothing) {
    LetGo(item);
    return kNothing;
  }
  return kReady;
}

// --- the run's side ------------------------------------------------------------------------

ReadAhead::Item* ReadAhead::HeadItemFor(Node* node, std::size_t entry, bool folder) {
  if (node == nullptr) return nullptr;
  for (;;) {
    const std::uint64_t seq = head_.load(std::memory_order_relaxed);
    if (seq == tail_.load(std::memory_order_acquire)) {
      // Nothing is sequenced at the head: the walk's order waits for a listing, which the run
      // makes itself when no worker has begun it.
      std::unique_lock<std::mutex> lock = LockedSoon(mutex_);
      if (stopped_) return nullptr;
      FillRing();
      while (tail_.load() == seq) {
        Node* const needed = sequencer_->StalledOn();
        if (needed == nullptr) return nullptr;  // the run's place lies beyond what was planned
        // The folder waited for, when no worker has begun it; while a worker lists that one, the
        // folder the walk comes to next. Each listing fills the ring as it is published.
        if (Node* const to_list = FolderToList()) {
          ListFolder(*to_list, lock);
          lock = LockedSoon(mutex_);
        } else {
          moved_.wait(lock);
          FillRing();
        }
        if (stopped_) return nullptr;
      }
      continue;
    }
    Item& item = At(seq);
    if (item.node == node && item.entry == entry && (item.subfolder != nullptr) == folder) {
      return &item;
    }
    if (!item.node->passed_over && !(item.subfolder && item.subfolder->passed_over)) {
      return nullptr;  // the run's place was not read ahead
    }
    // An item of a folder passed over: dropped, once no thread reads or checks it, and taken from
    // the checks.
    for (std::uint32_t state = AwaitSettled(item); state == kDone; state = AwaitSettled(item)) {
      std::uint32_t tag = Tag(seq, kDone);
      if (item.tag.compare_exchange_strong(tag, Tag(seq, kLeft))) break;
    }
    ReleaseHead();
  }
}

std::uint32_t ReadAhead::AwaitSettled(Item& item) {
  for (;;) {
    const std::uint32_t tag = item.tag.load(std::memory_order_acquire);
    const std::uint32_t state = StateOf(tag);
    if (state != kBusy && state != kChecking) return state;
    AwaitChange(item, tag);
  }
}

std::uint32_t ReadAhead::AwaitHead(Item& item, std::uint64_t seq) {
  for (;;) {
    std::uint32_t tag = item.tag.load(std::memory_order_acquire);
    switch (StateOf(tag)) {
      case kReady:
      case kNothing:
      case kLeft:
        return StateOf(tag);
      case kFree:
      case kOpened: {
        // No thread has begun it: the run does it itself, now.
        const std::uint32_t was = StateOf(tag);
        if (item.tag.compare_exchange_strong(tag, Tag(seq, kBusy), std::memory_order_acq_rel)) {
          return was;
        }
        continue;
      }
      case kDone:
        // Its check comes first: the run makes it itself unless another thread has begun it.
        if (CheckHead(item, seq)) continue;
        break;
      case kBusy:
      case kChecking:
        // Another thread reads or checks it: the run reads a file ahead of its turn meanwhile,
        // where one waits.
        if (HelpAhead()) continue;
        break;
      default:
        break;
    }
    AwaitChange(item, tag);
  }
}

bool ReadAhead::CheckHead(Item& item, std::uint64_t seq) {
  AdvanceFrontier();
  if (!ClaimCheck(seq)) return false;  // another thread checks it
  std::uint32_t tag = Tag(seq, kDone);
  if (!item.tag.compare_exchange_strong(tag, Tag(seq, kChecking))) return true;
  Publish(item, CheckItem(item));
  return true;
}

bool ReadAhead::HelpAhead() {
  // The file no thread has begun that comes soonest after the run's turn, claimed or not: the run
  // reads it rather than wait for its turn. Where the workers are ahead, every file near the turn
  // is begun, and the run waits for its turns, which are then what all wait on.
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const std::uint64_t tail = tail_.load(std::memory_order_acquire);
  if (!MayRead()) return false;
  const std::uint64_t last = std::min(tail, head + 1 + help_distance_);
  for (std::uint64_t seq = head + 1; seq < last; ++seq) {
    const std::uint32_t state = StateOf(At(seq).tag.load(std::memory_order_relaxed));
    if (state != kFree && state != kOpened) continue;
    try {
      if (!run_tools_) run_tools_ = std::make_unique<Tools>(options_, code_page_);
    } catch (...) {
      return false;  // no memory for the tools: the run waits for its turn
    }
    if (!ReadItem(seq, *run_tools_, true)) continue;
    CheckSome(kChecksBetweenReads);
    return true;
  }
  return false;
}

void ReadAhead::ReleaseHead() {
  const std::uint64_t seq = head_.load(std::memory_order_relaxed);
  Item& item = At(seq);
  if (turn_item_ == &item) turn_item_ = nullptr;
  // An item passed by holds nothing more (see CheckItem).
  if (StateOf(item.tag.load(std::memory_order_relaxed)) != kNothing) LetGo(item);
  item.tag.store(Tag(seq, kEmpty), std::memory_order_relaxed);
  head_.store(seq + 1, std::memory_order_release);
  // The ring refilled, and the workers woken, in groups rather than once for each item taken, and
  // soon enough that the workers seldom run out of items while the run takes the rest.
  const bool refill =
      out_of_room_.load(std::memory_order_relaxed) &&
      tail_.load(std::memory_order_relaxed) - (seq + 1) <= capacity_ - capacity_ / kRefillShare;
  if (refill || held_back_.load(std::memory_order_relaxed)) WakeIfRoom(refill);
}

void ReadAhead::WakeIfRoom(bool refill) {
  const bool room = held_bytes_.load() <= max_held_bytes_ / 2;
  if (!refill && !room) return;
  {
    const std::unique_lock<std::mutex> lock = LockedSoon(mutex_);
    if (refill) FillRing();
    if (room) held_back_ = false;
  }
  work_.notify_all();
}

void ReadAhead::DropResult(Item& item) {
  item.rewriter.reset();  // closes the file; removes the copy aside
  LetGo(item);
}

void ReadAhead::LetGo(Item& item) {
  if (item.rewriter) item.rewriter->LetGo();
  item.opened = InputFile();
  item.held.Clear();
  if (item.held_bytes != 0) held_bytes_ -= std::exchange(item.held_bytes, 0);
}

ReadAhead::Node* ReadAhead::EnterSubfolder(Node* parent, std::size_t entry) {
  Item* const item = HeadItemFor(parent, entry, true);
  if (item == nullptr) return nullptr;
  const std::uint32_t state = AwaitHead(*item, head_.load(std::memory_order_relaxed));
  Node* const subfolder = item->subfolder;
  ReleaseHead();
  if (state != kReady) {
    // Not listed ahead, or no longer under its name: the run walks what stands there alone.
    PassOver(subfolder);
    return nullptr;
  }
  subfolder->entered = true;
  return subfolder;
}

void ReadAhead::Leave(Node* node) {
  if (node == nullptr) return;
  {
    const std::unique_lock<std::mutex> lock = LockedSoon(mutex_);
    // A walk cut short (a stop, a failure) leaves items below the folder untaken, which the
    // threads may still read or check: the folder then stays until the read-ahead ends.
    if (ItemsLeftBelow(*node)) {
      DiscardLocked(*node);
      return;
    }
    // Closed and freed by a worker: the run's thread spends nothing on it.
    garbage_.push_back(Garbage{std::move(node->folder), std::move(node->entries),
                               std::move(node->plan), std::move(node->name),
                               std::move(node->path)});
    garbage_waiting_ = true;
    node->plan.clear();
    node->name.clear();
    node->path.clear();
    if (std::exchange(node->holds_handle, false)) --folders_held_;
    NoteListingWanted();
  }
  if (held_back_.load()) WakeIfRoom(false);
}

bool ReadAhead::ItemsLeftBelow(const Node& node) const {
  const std::uint64_t head = head_.load();
  if (head == tail_.load()) return false;
  const Item& item = At(head);
  for (const Node* up = item.node; up != nullptr; up = up->parent) {
    if (up == &node) return true;
  }
  return false;
}

void ReadAhead::PassOver(Node* node) {
  if (node == nullptr) return;
  const std::unique_lock<std::mutex> lock = LockedSoon(mutex_);
  DiscardLocked(*node);
}

void ReadAhead::DiscardLocked(Node& top) {
  std::vector<Node*> below{&top};
  while (!below.empty()) {
    Node* const node = below.back();
    below.pop_back();
    node->passed_over = true;
    for (const std::unique_ptr<Node>& child : node->children) below.push_back(child.get());
  }
}

ReadAhead::Turn ReadAhead::TakeFile(Node* node, std::size_t entry) {
  Item* const item = HeadItemFor(node, entry, false);
  if (item == nullptr) return Turn();
  const std::uint32_t state = AwaitHead(*item, head_.load(std::memory_order_relaxed));
  Turn turn;
  turn.read_ahead_ = this;
  turn.item_ = item;
  turn.read_ = (state == kReady && item->rewriter.has_value()) || state == kNothing;
  turn.nothing_ = state == kNothing;
  turn_item_ = item;
  return turn;
}

// --- pauses and the stop -------------------------------------------------------------------

void ReadAhead::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
    epoch_.fetch_add(1);
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // Every item left goes to the run; what was made of it goes now, but for the run's own turn.
  for (std::uint64_t seq = head_.load(); seq < tail_.load(); ++seq) {
    Item& item = At(seq);
    if (&item == turn_item_) continue;
    DropResult(item);
    item.tag.store(Tag(seq, kLeft));
  }
  // The folders listed ahead close; those the run walks stay until it leaves them.
  std::vector<std::shared_ptr<Folder>> closing;
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Node*> nodes{top_.get()};
  while (!nodes.empty()) {
    Node* const node = nodes.back();
    nodes.pop_back();
    if (node == nullptr) continue;
    for (const std::unique_ptr<Node>& child : node->children) nodes.push_back(child.get());
    if (node->entered) continue;
    node->passed_over = true;
    if (std::exchange(node->holds_handle, false)) --folders_held_;
    closing.push_back(std::move(node->folder));
  }
  to_list_.clear();
}

ReadAhead::DiskPaused::DiskPaused(ReadAhead& read_ahead) : read_ahead_(read_ahead) {
  {
    const std::lock_guard<std::mutex> lock(read_ahead_.mutex_);
    ++read_ahead_.disk_pauses_;
    read_ahead_.epoch_.fetch_add(1);  // calls off every read under way
  }
  // The copies aside made ahead, and the blocks that went to a scratch file, go; their files are
  // left to the run. A read under way ends first (it is called off at its next progress, or
  // ends); no read begins from here on (see ReadItem). The run's own turn keeps its own.
  for (std::uint64_t seq = read_ahead_.head_.load(); seq < read_ahead_.tail_.load(); ++seq) {
    Item& item = read_ahead_.At(seq);
    if (&item == read_ahead_.turn_item_) continue;
    const std::uint32_t state = read_ahead_.AwaitSettled(item);
    std::uint32_t tag = Tag(seq, state);
    if (state != kReady && state != kDone) continue;
    // A result still to be checked is taken from the checks while it is looked at.
    if (state == kDone && !item.tag.compare_exchange_strong(tag, Tag(seq, kBusy))) continue;
    const bool on_disk = (item.rewriter && item.rewriter->HoldsCopyAside()) || item.held.Spilled();
    if (on_disk) read_ahead_.DropResult(item);
    read_ahead_.Publish(item, on_disk ? kLeft : state);
  }
}

ReadAhead::DiskPaused::~DiskPaused() {
  {
    const std::lock_guard<std::mutex> lock(read_ahead_.mutex_);
    --read_ahead_.disk_pauses_;
  }
  read_ahead_.work_.notify_all();
}

// --- the turn ------------------------------------------------------------------------------

ReadAhead::Turn::Turn(Turn&& other) noexcept {
  *this = std::move(other);
}

ReadAhead::Turn& ReadAhead::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    Release();
    read_ahead_ = std::exchange(other.read_ahead_, nullptr);
    item_ = std::exchange(other.item_, nullptr);
    read_ = std::exchange(other.read_, false);
    nothing_ = std::exchange(other.nothing_, false);
  }
  return *this;
}

ReadAhead::Turn::~Turn() {
  Release();
}

FileRewriter& ReadAhead::Turn::Rewriter() const {
  return *item_->rewriter;
}

FileRewriter::ScanEnd ReadAhead::Turn::End() const {
  return item_->end;
}

bool ReadAhead::Turn::ReadDisplayOnly() const {
  return item_->display_only;
}

const FileIdentity& ReadAhead::Turn::Identity() const {
  return item_->identity;
}

bool ReadAhead::Turn::Unchanged() const {
  return StillAsOpened(item_->rewriter->File());
}

InputFile ReadAhead::Turn::TakeOpened() {
  if (item_ == nullptr) return InputFile();
  return std::move(item_->opened);
}

void ReadAhead::Turn::Release() {
  if (item_ == nullptr) return;
  std::exchange(read_ahead_, nullptr)->ReleaseHead();
  item_ = nullptr;
  read_ = false;
  nothing_ = false;
}

}  // namespace kestrawin
