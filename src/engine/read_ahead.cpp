#include "engine/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/walk_rules.h"
#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/folder_enum.h"
#include "platform/handle_room.h"
#include "platform/thread_priority.h"

namespace kestrawin {

namespace {

// Raised inside a worker's reading of a file that is to be left to the run, when its job is
// abandoned. It never leaves the worker.
struct LeftToTheRun {};

// A worker takes the files of a folder a few at a time, so that taking work is rare beside doing
// it, while a folder's files still spread over several workers.
constexpr std::size_t kChunkFiles = 8;
constexpr std::size_t kFilesPerWorker = 64;
constexpr std::size_t kMaxFilesAhead = 1024;
// Each folder listed ahead holds a handle too: with the files held open (at most twice their
// bound, for files found late), at most 768 handles, three quarters of the smallest usual limit
// of a process's handles; a worker that finds none to be had leaves its file to the run.
constexpr std::size_t kFoldersPerWorker = 32;
constexpr std::size_t kMaxFoldersAhead = 256;
constexpr std::size_t kMaxEntriesAhead = 64 * 1024;
constexpr std::size_t kHeldBytesPerWorker = 1 << 20;
// Files held open ahead for their swap or their check at their turn. Once the bound is reached
// the workers start again only when half of it is free, as for the other windows, so that they
// wake in groups rather than all at once for each file the run takes.
constexpr std::size_t kMaxOpenAhead = 256;
// How many of the entries that follow the run may read while it waits, and how large a file.
constexpr std::size_t kHelpAhead = 32;
constexpr std::int64_t kHelpLargest = 1 << 20;
// How long the run waits for a file being read before it sleeps.
constexpr std::chrono::microseconds kSpinBeforeSleep{200};
// Read-only is not asked for: it is listed anyway, and finding it out costs a call per file.
constexpr std::uint32_t kListed = kAttrAnyFile & ~kAttrReadOnly;

// What became of one file of a chunk: a worker that begins it makes it kReading, then kDone; the
// run then takes it (kTaken), or it goes back to kPending when what was made of it is dropped.
// The run takes a file no worker has begun (kPending) at once, to do it itself.
enum FileState : int { kPending, kReading, kDone, kTaken };

constexpr std::size_t kNotStarted = static_cast<std::size_t>(-1);

}  // namespace

struct ReadAhead::Job : std::enable_shared_from_this<Job> {
  enum class Kind { kFolder, kChunk };
  enum class State { kQueued, kRunning, kDone, kTaken };
  Job(Kind kind, Key key) : kind(kind), key(std::move(key)) {}
  virtual ~Job() = default;

  const Kind kind;
  const Key key;  // its place in the run's order
  // Changed under the lock; read without it where the run alone goes on from a state.
  std::atomic<State> state{State::kQueued};
  bool wanted = true;  // false once discarded: its work is dropped for good
  // Set to stop a running job early; what it did is then dropped, and done again while wanted.
  std::atomic<bool> abandoned{false};
};

struct ReadAhead::Item {
  std::size_t slot = 0;      // the entry in its folder's listing
  std::shared_ptr<Job> job;  // a Node or a Chunk; none once the run is past it
  std::uint32_t file = 0;    // in a chunk
};

class ReadAhead::Node : public Job {
 public:
  Node(Key key, std::string path) : Job(Kind::kFolder, std::move(key)), path(std::move(path)) {}

  const std::string path;  // with its trailing delimiter
  Node* parent = nullptr;  // whose items hold it; none for a top folder
  // Where it is opened from when it is not given open: its name in its parent's folder.
  std::shared_ptr<Folder> parent_folder;
  std::string name;
  std::shared_ptr<Folder> folder;
  std::optional<std::vector<FolderEntry>> listing;
  std::size_t listed_entries = 0;
  bool entered = false;
  // What the listing holds for the run, in the entries' order: subfolders, and files in chunks.
  std::vector<Item> items;
  std::size_t next_item = 0;  // the first the run has not passed
};

struct ReadAhead::FileSlot {
  std::uint32_t slot = 0;   // the entry in its folder's listing
  std::size_t name_at = 0;  // in its chunk's names
  std::size_t name_size = 0;
  std::atomic<int> state{kPending};
  // Written by the worker before kDone, read by the run once it has made it kTaken.
  FileAhead ahead;
  std::size_t held_bytes = 0;
  bool holds_open = false;  // its rewriter keeps the file open for the swap
};

// Files of one folder with no subfolder between them, read by one worker in their order.
struct ReadAhead::Chunk : Job {
  Chunk(Key key, std::shared_ptr<Folder> folder, std::string folder_path, std::size_t count)
      : Job(Kind::kChunk, std::move(key)),
        folder(std::move(folder)),
        folder_path(std::move(folder_path)),
        files(std::make_unique<FileSlot[]>(count)),
        count(count) {}

  std::string_view Name(const FileSlot& file) const {
    return std::string_view(names).substr(file.name_at, file.name_size);
  }

  const std::shared_ptr<Folder> folder;
  const std::string folder_path;
  std::string names;
  const std::unique_ptr<FileSlot[]> files;
  const std::size_t count;
  std::size_t first_unread = 0;  // where its next worker starts; the files before it are taken
  // The run reading one of its files while it waits (see AwaitFile); its worker ends the chunk
  // only once the run is done with it.
  std::atomic<int> helpers{0};
  std::atomic<bool> helped{false};       // counted as begun for the run's reading
  std::size_t started_at = kNotStarted;  // its place among the chunks started
};

namespace {

// The key of the entry `slot` of the folder whose key is `key`.
std::vector<std::uint32_t> KeyBelow(const std::vector<std::uint32_t>& key, std::size_t slot) {
  std::vector<std::uint32_t> below;
  below.reserve(key.size() + 1);
  below = key;
  below.push_back(static_cast<std::uint32_t>(slot));
  return below;
}

// The first item at or after `slot`.
template <typename Items>
auto ItemFrom(Items& items, std::size_t slot) {
  return std::lower_bound(items.begin(), items.end(), slot,
                          [](const auto& item, std::size_t s) { return item.slot < s; });
}

}  // namespace

ReadAhead::ReadAhead(const RunState& state, const CodePage& code_page, int workers)
    : options_(state), code_page_(code_page), display_only_(state.DisplayOnly) {
  options_.ReportMemo = nullptr;
  try {
    mask_.emplace(FileMask::Compile(state.FileMask, code_page));
  } catch (const Exception&) {
    // The run meets the invalid mask itself, at its first file.
  }
  const std::size_t count = static_cast<std::size_t>(std::max(workers, 1));
  max_files_ = std::min(kFilesPerWorker * count, kMaxFilesAhead);
  max_folders_ = std::min(kFoldersPerWorker * count, kMaxFoldersAhead);
  max_entries_ = kMaxEntriesAhead;
  max_held_bytes_ = kHeldBytesPerWorker * count;
  max_open_ = kMaxOpenAhead;
  mutex_.GoFirst(std::this_thread::get_id());
  // The files (up to twice their bound, see NextToStart) and folders held open ahead, and the
  // run's own, before any worker opens one.
  MakeRoomForHandles(2 * (2 * max_open_ + max_folders_));
  try {
    for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    {
      Lock lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

ReadAhead::~ReadAhead() {
  {
    Lock lock(mutex_);
    stopping_ = true;
    for (Chunk* chunk : chunks_started_) chunk->abandoned = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  Garbage garbage;
  Lock lock(mutex_);
  SettleTakenChunks();
  for (const std::shared_ptr<Node>& top : tops_) DiscardNode(*top, garbage);
  tops_.clear();
  folders_queued_.clear();
  chunks_queued_.clear();
  garbage.TakeOver(recycled_);
  garbage.TakeOver(run_garbage_);
  lock.unlock();
}

void ReadAhead::Garbage::TakeOver(Garbage& other) {
  for (auto& file : other.files) files.push_back(std::move(file));
  for (auto& handle : other.handles) handles.push_back(std::move(handle));
  for (auto& folder : other.folders) folders.push_back(std::move(folder));
  for (auto& job : other.jobs) jobs.push_back(std::move(job));
  for (auto& listing : other.listings) listings.push_back(std::move(listing));
  // Emptied, its room kept for what comes next.
  other.files.clear();
  other.handles.clear();
  other.folders.clear();
  other.jobs.clear();
  other.listings.clear();
}

// --- the workers ---------------------------------------------------------------------------

void ReadAhead::WorkerLoop() {
  // The run's thread is the one all the workers' work waits on: it goes first.
  YieldToOtherThreads();
  WorkerTools tools;
  Garbage garbage;
  Lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    // Found once: the counts of what is held ahead change without the lock.
    std::map<Key, std::shared_ptr<Job>>* queue = nullptr;
    work_.wait(lock, [this, &queue] { return stopping_ || (queue = NextToStart()) != nullptr; });
    --idle_workers_;
    if (stopping_) break;
    // Its place in the queue is freed once the lock is let go.
    Queued picked = queue->extract(queue->begin());
    const std::shared_ptr<Job> job = picked.mapped();
    job->state = Job::State::kRunning;
    job->abandoned = false;
    if (job->kind == Job::Kind::kChunk) {
      RunChunk(lock, static_cast<Chunk&>(*job), tools, garbage, std::move(picked));
    } else {
      RunListing(lock, static_cast<Node&>(*job), garbage, std::move(picked));
    }
    if (garbage.Empty()) {
      std::swap(garbage, recycled_);
    } else {
      garbage.TakeOver(recycled_);
    }
    if (!garbage.Empty()) {
      lock.unlock();
      garbage = Garbage();
      lock.lock();
    }
  }
}

void ReadAhead::RecycleSoon(Garbage& garbage) {
  run_garbage_.TakeOver(garbage);
  PassOnRunGarbage();
}

void ReadAhead::PassOnRunGarbage() {
  if (run_garbage_.Size() + chunks_to_settle_.size() < 64) return;
  const Lock lock(mutex_);
  SettleTakenChunks();
  recycled_.TakeOver(run_garbage_);
}

void ReadAhead::SettleTakenChunks() {
  // A chunk still running is settled by its worker, which then finds all its files taken.
  for (std::shared_ptr<Job>& job : chunks_to_settle_) {
    Chunk& chunk = static_cast<Chunk&>(*job);
    if (chunk.state == Job::State::kDone) {
      UnmarkStarted(chunk);
      chunk.state = Job::State::kTaken;
    }
    recycled_.jobs.push_back(std::move(job));
  }
  chunks_to_settle_.clear();
}

void ReadAhead::Recycle(FileAhead&& done) {
  // Where an open file keeps its names, one that may be a later file's older backup is not left
  // open past its turn.
  if (OpenFilesHoldTheirNames()) {
    done = FileAhead();  // closed and freed here, now
    return;
  }
  if (done.scanned) run_garbage_.files.push_back(std::move(done.scanned));
  if (done.file.IsOpen()) run_garbage_.handles.push_back(std::move(done.file));
  PassOnRunGarbage();
}

void ReadAhead::Recycle(std::vector<FolderEntry>&& listing) {
  run_garbage_.listings.push_back(std::move(listing));
  PassOnRunGarbage();
}

void ReadAhead::RunChunk(Lock& lock, Chunk& chunk, WorkerTools& tools, Garbage& garbage,
                         Queued picked) {
  const std::size_t first = chunk.first_unread;
  if (frontier_ < chunk.key) frontier_ = chunk.key;
  MarkStarted(chunk);
  ++chunks_running_;
  UpdateThrottles();
  const bool display_only = display_only_;
  lock.unlock();
  picked = Queued();
  try {
    if (!tools.scan) {
      tools.scan.emplace(options_, code_page_);
      tools.scan->reader.LimitLineLength(kLongestLine);
    }
    for (std::size_t i = first; i < chunk.count && !chunk.abandoned; ++i) {
      FileSlot& file = chunk.files[i];
      int state = kPending;
      if (!file.state.compare_exchange_strong(state, kReading)) continue;  // the run took it
      ++files_ahead_;
      ReadFile(chunk, file, tools, display_only, std::numeric_limits<std::int64_t>::max());
      held_bytes_ahead_ += file.held_bytes;
      if (file.holds_open) ++open_ahead_;
      file.state.store(kDone);
      if (waited_file_.load() == &file) {
        const Lock waking(mutex_);
        done_.notify_all();
      }
    }
  } catch (...) {
    // No tools to be had: the chunk's files that are left go to the run.
  }
  while (chunk.helpers.load() != 0) std::this_thread::yield();
  lock.lock();
  --chunks_running_;
  EndChunk(chunk, first, garbage);
}

void ReadAhead::RunListing(Lock& lock, Node& node, Garbage& garbage, Queued picked) {
  ++folders_ahead_;
  UpdateThrottles();
  std::shared_ptr<Folder> folder = node.folder;
  lock.unlock();
  picked = Queued();
  std::optional<std::vector<FolderEntry>> listing;
  std::vector<std::shared_ptr<Job>> found;
  // Made before the lock is taken again, so that the lock is held only to splice them in.
  std::vector<Item> items;
  std::map<Key, std::shared_ptr<Job>> folders_found;
  std::map<Key, std::shared_ptr<Job>> chunks_found;
  try {
    ListFolder(node, folder, listing, found);
    for (const std::shared_ptr<Job>& job : found) {
      if (job->kind == Job::Kind::kFolder) {
        items.push_back(Item{job->key.back(), job, 0});
        folders_found.emplace(job->key, job);
        continue;
      }
      const Chunk& chunk = static_cast<const Chunk&>(*job);
      for (std::uint32_t i = 0; i < chunk.count; ++i) {
        items.push_back(Item{chunk.files[i].slot, job, i});
      }
      chunks_found.emplace(job->key, job);
    }
  } catch (...) {
    listing.reset();  // the run lists it itself
    found.clear();
    items.clear();
    folders_found.clear();
    chunks_found.clear();
  }
  lock.lock();
  if (!node.wanted || stopping_) {
    --folders_ahead_;
    UpdateThrottles();
    garbage.folders.push_back(std::move(folder));
    for (std::shared_ptr<Job>& job : found) garbage.jobs.push_back(std::move(job));
    return;
  }
  node.folder = std::move(folder);
  node.listed_entries = listing ? listing->size() : 0;
  node.listing = std::move(listing);
  entries_ahead_ += node.listed_entries;
  // The run attaches nothing to a folder before it is listed: its items are these.
  node.items = std::move(items);
  folders_queued_.merge(folders_found);
  chunks_queued_.merge(chunks_found);
  // A key left by a job dropped since is taken over.
  for (auto& [key, job] : folders_found) folders_queued_.insert_or_assign(key, job);
  for (auto& [key, job] : chunks_found) chunks_queued_.insert_or_assign(key, job);
  node.state = Job::State::kDone;
  UpdateThrottles();
  if (waited_ == &node) done_.notify_all();
  WakeWorkers(found.size());
}

std::map<ReadAhead::Key, std::shared_ptr<ReadAhead::Job>>* ReadAhead::NextToStart() {
  // Nothing needs to start for the run's sake: what it waits for and no worker has begun, it does
  // itself.
  // A full window holds back only what lies beyond the work begun: files found late, behind it,
  // the run needs sooner than anything begun, and it would otherwise do them all itself while the
  // files held ahead wait for it further on. The files held open are held to twice their bound
  // all the same (the room made for handles), so that the process never runs short of them.
  const bool folder = !folders_queued_.empty() && !folders_throttled_;
  const bool late = !chunks_queued_.empty() && chunks_queued_.begin()->first < frontier_;
  const bool open_room =
      late ? open_ahead_ < 2 * max_open_ : !open_throttled_ && open_ahead_ < max_open_;
  const bool chunk =
      !chunks_queued_.empty() && !files_paused_ && open_room && (!files_throttled_ || late);
  if (folder && chunk) {
    return folders_queued_.begin()->first < chunks_queued_.begin()->first ? &folders_queued_
                                                                          : &chunks_queued_;
  }
  if (folder) return &folders_queued_;
  if (chunk) return &chunks_queued_;
  return nullptr;
}

std::map<ReadAhead::Key, std::shared_ptr<ReadAhead::Job>>& ReadAhead::QueueOf(const Job& job) {
  return job.kind == Job::Kind::kFolder ? folders_queued_ : chunks_queued_;
}

void ReadAhead::UpdateThrottles() {
  // Once a window is full, the workers start again only when it is half empty, so that they wake
  // in groups, not once for each file the run takes.
  const std::size_t files = files_ahead_;
  const std::size_t held = held_bytes_ahead_;
  if (files >= max_files_ || held >= max_held_bytes_) {
    files_throttled_ = true;
  } else if (files <= max_files_ / 2 && held <= max_held_bytes_ / 2) {
    files_throttled_ = false;
  }
  if (open_ahead_ >= max_open_) {
    open_throttled_ = true;
  } else if (open_ahead_ <= max_open_ / 2) {
    open_throttled_ = false;
  }
  if (folders_ahead_ >= max_folders_ || entries_ahead_ >= max_entries_) {
    folders_throttled_ = true;
  } else if (folders_ahead_ <= max_folders_ / 2 && entries_ahead_ <= max_entries_ / 2) {
    folders_throttled_ = false;
  }
}

void ReadAhead::WakeWorkers(std::size_t jobs) {
  if (idle_workers_ == 0 || jobs == 0 || !HeadMayStart()) return;
  if (jobs >= idle_workers_) {
    work_.notify_all();
    return;
  }
  for (std::size_t i = 0; i < jobs; ++i) work_.notify_one();
}

bool ReadAhead::ReadFile(const Chunk& chunk, FileSlot& file, WorkerTools& tools, bool display_only,
                         std::int64_t largest) {
  file.ahead = FileAhead();
  file.ahead.display_only = display_only;
  file.held_bytes = 0;
  file.holds_open = false;
  // Where an open file keeps its names, no file is held open ahead of a run that swaps files: the
  // same file reached by another path (a link to a folder, a hard link, its older backup) would
  // then refuse the swap. The run does each file itself.
  if (OpenFilesHoldTheirNames() && !display_only) {
    file.ahead.read = false;
    return true;
  }
  if (!tools.spare) tools.spare = std::make_unique<ScannedFile>();
  ScannedFile& scanned = *tools.spare;
  scanned.folder = chunk.folder;
  const RewriteOptions options{display_only, options_.FirstChangeOnly, options_.KeepBackup};
  // Called only while the file is scanned, while the chunk lives.
  const std::atomic<bool>& abandoned = chunk.abandoned;
  const FileRewriter::Setup setup{
      *tools.scan, scanned.held, options, BlockRelease::kAtCompletion, nullptr, [&abandoned] {
        if (abandoned.load(std::memory_order_relaxed)) {
          throw LeftToTheRun();
        }
      }};
  try {
    const std::string name(chunk.Name(file));
    const std::string path = chunk.folder_path + name;
    FileRewriter& rewriter = scanned.rewriter.emplace(setup, *scanned.folder, name, path, path);
    rewriter.Open();
    if (rewriter.File().StampAtOpen().size > largest) {
      scanned.rewriter.reset();
      scanned.folder.reset();
      return false;
    }
    scanned.end = rewriter.Scan();
    file.holds_open = true;
    file.ahead.read = true;
    if (scanned.end == FileRewriter::ScanEnd::kNothing) {
      // Nothing to complete: the spare stays for the next file.
      file.ahead.file = rewriter.TakeFile();
      scanned.rewriter.reset();
      scanned.folder.reset();
      return true;
    }
    file.held_bytes = scanned.held.MemoryBytes();
    file.ahead.scanned = std::move(tools.spare);
  } catch (...) {
    // Left to the run, which meets whatever this was at the file's turn.
    scanned.rewriter.reset();
    scanned.held.Clear();
    scanned.folder.reset();
    file.ahead.read = false;
    file.ahead.file = InputFile();
    file.holds_open = false;
  }
  return true;
}

void ReadAhead::ListFolder(Node& node, std::shared_ptr<Folder>& folder,
                           std::optional<std::vector<FolderEntry>>& listing,
                           std::vector<std::shared_ptr<Job>>& found) {
  if (!folder) {
    std::optional<Folder> opened = node.parent_folder->OpenSubfolder(node.name);
    if (!opened) return;  // the run tries again at its turn
    folder = std::make_shared<Folder>(std::move(*opened));
  }
  listing = folder->List(kListed);
  if (!listing) return;
  // Runs of consecutive files make the chunks; a subfolder between them ends one.
  std::vector<std::size_t> run;
  const auto end_run = [&] {
    if (run.empty()) return;
    auto chunk =
        std::make_shared<Chunk>(KeyBelow(node.key, run.front()), folder, node.path, run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
      const std::string& name = (*listing)[run[i]].name;
      chunk->files[i].slot = static_cast<std::uint32_t>(run[i]);
      chunk->files[i].name_at = chunk->names.size();
      chunk->files[i].name_size = name.size();
      chunk->names += name;
    }
    found.push_back(std::move(chunk));
    run.clear();
  };
  for (std::size_t slot = 0; slot < listing->size(); ++slot) {
    const FolderEntry& entry = (*listing)[slot];
    // Links are the run's to follow.
    if (entry.attributes & kAttrSymLink) continue;
    switch (Classify(entry.name, entry.attributes, options_.IncludeSubfolders)) {
      case Visit::kPassOver:
        break;
      case Visit::kWalk: {
        end_run();
        auto child = std::make_shared<Node>(KeyBelow(node.key, slot),
                                            WithTrailingDelimiter(node.path + entry.name));
        child->parent = &node;
        child->parent_folder = folder;
        child->name = entry.name;
        found.push_back(std::move(child));
        break;
      }
      case Visit::kFile:
        if (!mask_ || !mask_->Matches(entry.name)) break;
        if (run.size() == kChunkFiles) end_run();
        run.push_back(slot);
        break;
    }
  }
  end_run();
}

void ReadAhead::EndChunk(Chunk& chunk, std::size_t first, Garbage& garbage) {
  if (stopping_ || !chunk.wanted || chunk.abandoned) {
    files_ahead_ -= DropUntaken(chunk, first, garbage);
    if (chunk.wanted && !stopping_) {
      RequeueChunk(chunk);
      WakeWorkers(1);
    } else {
      UnmarkStarted(chunk);
      chunk.state = Job::State::kTaken;
    }
  } else {
    chunk.state = Job::State::kDone;
    bool all_taken = true;
    for (std::size_t i = 0; i < chunk.count; ++i) {
      all_taken = all_taken && chunk.files[i].state == kTaken;
    }
    if (all_taken) {
      UnmarkStarted(chunk);
      chunk.state = Job::State::kTaken;
    }
  }
  UpdateThrottles();
  if (waited_ == &chunk || (files_paused_ && chunks_running_ == 0)) done_.notify_all();
}

std::size_t ReadAhead::DropUntaken(Chunk& chunk, std::size_t first, Garbage& garbage) {
  std::size_t dropped = 0;
  for (std::size_t i = first; i < chunk.count; ++i) {
    FileSlot& file = chunk.files[i];
    int state = kDone;
    if (file.state.compare_exchange_strong(state, kPending)) {
      if (file.ahead.scanned) garbage.files.push_back(std::move(file.ahead.scanned));
      if (file.ahead.file.IsOpen()) garbage.handles.push_back(std::move(file.ahead.file));
      held_bytes_ahead_ -= file.held_bytes;
      if (file.holds_open) --open_ahead_;
      file.held_bytes = 0;
      file.holds_open = false;
      ++dropped;
    }
  }
  return dropped;
}

void ReadAhead::RequeueChunk(Chunk& chunk) {
  std::size_t first = 0;
  while (first < chunk.count && chunk.files[first].state == kTaken) ++first;
  UnmarkStarted(chunk);
  if (first == chunk.count) {
    chunk.state = Job::State::kTaken;
    return;
  }
  chunk.first_unread = first;
  chunk.helped = false;
  chunk.state = Job::State::kQueued;
  Queue(chunk.shared_from_this());
}

void ReadAhead::MarkStarted(Chunk& chunk) {
  if (chunk.started_at != kNotStarted) return;
  chunk.started_at = chunks_started_.size();
  chunks_started_.push_back(&chunk);
}

void ReadAhead::UnmarkStarted(Chunk& chunk) {
  if (chunk.started_at == kNotStarted) return;
  Chunk* last = chunks_started_.back();
  chunks_started_[chunk.started_at] = last;
  last->started_at = chunk.started_at;
  chunks_started_.pop_back();
  chunk.started_at = kNotStarted;
}

void ReadAhead::Queue(const std::shared_ptr<Job>& job) {
  // A key is queued once; one left by a job dropped since is taken over.
  QueueOf(*job).insert_or_assign(job->key, job);
}

ReadAhead::Queued ReadAhead::Unqueue(const Job& job) {
  std::map<Key, std::shared_ptr<Job>>& queue = QueueOf(job);
  const auto at = queue.find(job.key);
  if (at != queue.end() && at->second.get() == &job) return queue.extract(at);
  return Queued();
}

// --- the run's side ------------------------------------------------------------------------

void ReadAhead::AwaitListing(Lock& lock, Node& node) {
  if (node.state == Job::State::kQueued) {
    // No worker has begun it: the run lists it itself rather than wait.
    Queued picked = Unqueue(node);
    node.state = Job::State::kRunning;
    Garbage garbage;
    RunListing(lock, node, garbage, std::move(picked));
    run_garbage_.TakeOver(garbage);
  }
  waited_ = &node;
  done_.wait(lock, [&node] { return node.state == Job::State::kDone; });
  waited_ = nullptr;
}

bool ReadAhead::AwaitFile(Node& node, Chunk& chunk, std::size_t index) {
  FileSlot& file = chunk.files[index];
  // Done, taken with what was made of it; not begun, taken to be done by the run itself.
  const auto take = [&file](bool& read) {
    int state = file.state.load();
    while (state == kDone || state == kPending) {
      if (file.state.compare_exchange_weak(state, kTaken)) {
        read = state == kDone;
        return true;
      }
    }
    return false;
  };
  bool read = false;
  if (take(read)) return read;
  // The file is being read. Meanwhile the run reads the next files that no worker has begun, as
  // a worker would; then it gives the workers turns for a while, which comes cheaper than
  // sleeping, since the worker that wakes the run pays a call for it.
  while (!take(read)) {
    if (!HelpAhead(node, chunk, index)) break;
  }
  if (file.state.load() == kTaken) return read;
  const auto give_up = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  do {
    if (take(read)) return read;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < give_up);
  Lock lock(mutex_);
  waited_file_ = &file;
  while (!take(read)) done_.wait(lock);
  waited_file_ = nullptr;
  return read;
}

bool ReadAhead::HelpAhead(Node& node, Chunk& waited, std::size_t index) {
  // The waited chunk's later files, then those of the chunks that follow in the folder.
  for (std::size_t next = index + 1; next < waited.count; ++next) {
    if (HelpWith(waited, next)) return true;
  }
  const std::size_t last = std::min(node.items.size(), node.next_item + kHelpAhead);
  for (std::size_t at = node.next_item; at < last; ++at) {
    const Item& item = node.items[at];
    if (!item.job || item.job->kind != Job::Kind::kChunk) continue;
    if (HelpWith(static_cast<Chunk&>(*item.job), item.file)) return true;
  }
  return false;
}

bool ReadAhead::HelpWith(Chunk& chunk, std::size_t index) {
  FileSlot& file = chunk.files[index];
  if (file.state.load() != kPending) return false;
  // A chunk no worker has begun is counted as begun from here, so that what the run reads in it
  // is dropped as any worker's is.
  if (!chunk.helped) {
    const Lock lock(mutex_);
    if (!chunk.wanted || stopping_) return false;
    MarkStarted(chunk);
    chunk.helped = true;
  }
  // Counted first, so that the chunk's worker, which looks at the count once it is done with
  // the chunk, either waits for the run or has left nothing to take.
  ++chunk.helpers;
  int state = kPending;
  const bool claimed = !chunk.abandoned && file.state.compare_exchange_strong(state, kReading);
  if (claimed) {
    ++files_ahead_;
    bool read = true;
    try {
      if (!run_tools_.scan) {
        run_tools_.scan.emplace(options_, code_page_);
        run_tools_.scan->reader.LimitLineLength(kLongestLine);
      }
      // A large file would keep the run from its own turns: it is given back.
      read = ReadFile(chunk, file, run_tools_, display_only_, kHelpLargest);
    } catch (...) {
      file.ahead = FileAhead();  // no tools to be had: the run does the file at its turn
    }
    if (read) {
      held_bytes_ahead_ += file.held_bytes;
      if (file.holds_open) ++open_ahead_;
      file.state.store(kDone);
    } else {
      --files_ahead_;
      file.state.store(kPending);
    }
  }
  --chunk.helpers;
  return claimed;
}

ReadAhead::Node* ReadAhead::Attach(Node* parent, std::size_t slot, std::shared_ptr<Folder> folder,
                                   std::string path) {
  Garbage garbage;
  Lock lock(mutex_);
  const Key key = parent ? KeyBelow(parent->key, slot) : Key{next_top_++};
  auto node = std::make_shared<Node>(key, std::move(path));
  node->parent = parent;
  node->folder = std::move(folder);
  if (parent == nullptr) {
    tops_.push_back(node);
  } else {
    auto& items = parent->items;
    const auto at = ItemFrom(items, slot);
    if (at != items.end() && at->slot == slot) {
      if (at->job) DiscardJob(*at->job, garbage);
      at->job = node;
      at->file = 0;
    } else {
      items.insert(at, Item{slot, node, 0});
    }
  }
  Queue(node);
  WakeWorkers(1);
  return node.get();
}

// The run's thread alone looks at the items of a folder it walks.
ReadAhead::Item* ReadAhead::ItemAt(Node& node, std::size_t slot) {
  auto& items = node.items;
  while (node.next_item < items.size() && items[node.next_item].slot < slot) {
    Item& passed = items[node.next_item];
    if (passed.job) {
      Garbage garbage;
      Lock lock(mutex_);
      DiscardJob(*passed.job, garbage);
      passed.job.reset();
      lock.unlock();
    }
    ++node.next_item;
  }
  if (node.next_item < items.size() && items[node.next_item].slot == slot) {
    return &items[node.next_item];
  }
  return nullptr;
}

ReadAhead::Node* ReadAhead::Subfolder(Node* parent, std::size_t slot) {
  Item* item = ItemAt(*parent, slot);
  if (!item || !item->job || item->job->kind != Job::Kind::kFolder) return nullptr;
  return static_cast<Node*>(item->job.get());
}

std::shared_ptr<Folder> ReadAhead::AwaitFolder(Node* node) {
  // Once listed, a folder is changed by the run alone.
  if (node->state == Job::State::kDone) return node->folder;
  BeforeRunWaits();
  Lock lock(mutex_);
  AwaitListing(lock, *node);
  return node->folder;
}

std::optional<std::vector<FolderEntry>> ReadAhead::Enter(Node* node) {
  Lock lock(mutex_, std::defer_lock);
  // Listed and, as far as the folders go, no worker held back: the run goes on without the lock.
  // A window filled meanwhile is settled at the next entry, which then takes it.
  if (node->state != Job::State::kDone || folders_throttled_) {
    if (node->state != Job::State::kDone) BeforeRunWaits();
    lock.lock();
    AwaitListing(lock, *node);
  }
  if (!node->entered) {
    node->entered = true;
    --folders_ahead_;
    entries_ahead_ -= node->listed_entries;
    if (!lock.owns_lock() && folders_throttled_) lock.lock();
    if (lock.owns_lock()) {
      UpdateThrottles();
      WakeWorkers(idle_workers_);
    }
  }
  if (node->listing) {
    std::optional<std::vector<FolderEntry>> listing = std::move(node->listing);
    node->listing.reset();
    return listing;
  }
  // It could not be listed ahead: the run lists it itself.
  const std::shared_ptr<Folder> folder = node->folder;
  if (lock.owns_lock()) lock.unlock();
  if (!folder) return std::nullopt;
  BeforeRunWaits();
  return folder->List(kListed);
}

std::optional<FileAhead> ReadAhead::TakeFile(Node* node, std::size_t slot) {
  Item* item = ItemAt(*node, slot);
  if (!item || !item->job || item->job->kind != Job::Kind::kChunk) return std::nullopt;
  // A file being read is waited for: what comes first does so now, while nothing of the file is
  // held here, whichever way it ends.
  const int state = static_cast<Chunk&>(*item->job).files[item->file].state.load();
  if (state != kDone && state != kPending) BeforeRunWaits();
  // Held here until the chunk's accounts are settled below.
  std::shared_ptr<Job> job = std::move(item->job);
  ++node->next_item;
  Chunk& chunk = static_cast<Chunk&>(*job);
  FileSlot& file = chunk.files[item->file];
  std::optional<FileAhead> taken;
  bool wake = false;  // the workers may have held back for want of room
  if (AwaitFile(*node, chunk, item->file)) {
    taken = std::move(file.ahead);
    held_bytes_ahead_ -= file.held_bytes;
    if (file.holds_open) {
      const std::size_t open_left = --open_ahead_;
      wake = open_throttled_ && open_left <= max_open_ / 2;
    }
    const std::size_t files_left = --files_ahead_;
    wake = wake || (files_throttled_ && files_left <= max_files_ / 2);
  }
  if (wake) {
    const Lock lock(mutex_);
    UpdateThrottles();
    WakeWorkers(idle_workers_);
  }
  // A chunk whose files are all taken is settled when the run next passes on what it let go.
  if (item->file + 1 == chunk.count) {
    chunks_to_settle_.push_back(std::move(job));
  } else {
    run_garbage_.jobs.push_back(std::move(job));
  }
  PassOnRunGarbage();
  return taken;
}

void ReadAhead::Discard(Node* node) {
  if (LetGoWalkedThrough(*node)) return;
  Garbage garbage;
  Lock lock(mutex_);
  DiscardNode(*node, garbage);
  // Its owner lets it go.
  if (node->parent == nullptr) {
    for (auto top = tops_.begin(); top != tops_.end(); ++top) {
      if (top->get() != node) continue;
      garbage.jobs.push_back(std::move(*top));
      tops_.erase(top);
      break;
    }
  } else {
    auto& items = node->parent->items;
    const auto at = ItemFrom(items, node->key.back());
    if (at != items.end() && at->job.get() == node) garbage.jobs.push_back(std::move(at->job));
  }
  lock.unlock();
  RecycleSoon(garbage);
}

bool ReadAhead::LetGoWalkedThrough(Node& node) {
  // Entered, and every item taken or let go: nothing of it is left to any worker, and what is
  // left of it is the run's alone.
  if (!node.entered || node.state != Job::State::kDone) return false;
  for (std::size_t at = node.next_item; at < node.items.size(); ++at) {
    if (node.items[at].job) return false;
  }
  node.wanted = false;
  node.items.clear();
  run_garbage_.folders.push_back(std::move(node.folder));
  if (node.parent == nullptr) {
    const auto top = std::find_if(tops_.begin(), tops_.end(),
                                  [&node](const auto& held) { return held.get() == &node; });
    if (top != tops_.end()) {
      run_garbage_.jobs.push_back(std::move(*top));
      tops_.erase(top);
    }
  } else {
    auto& items = node.parent->items;
    const auto at = ItemFrom(items, node.key.back());
    if (at != items.end() && at->job.get() == &node) {
      run_garbage_.jobs.push_back(std::move(at->job));
    }
  }
  PassOnRunGarbage();
  return true;
}

void ReadAhead::DiscardJob(Job& job, Garbage& garbage) {
  if (job.kind == Job::Kind::kFolder) {
    DiscardNode(static_cast<Node&>(job), garbage);
  } else {
    DiscardChunk(static_cast<Chunk&>(job), garbage);
  }
}

void ReadAhead::DiscardNode(Node& node, Garbage& garbage) {
  node.wanted = false;
  for (Item& item : node.items) {
    if (item.job) DiscardJob(*item.job, garbage);
    if (item.job) garbage.jobs.push_back(std::move(item.job));
  }
  node.items.clear();
  switch (node.state) {
    case Job::State::kQueued:
      Unqueue(node);
      break;
    case Job::State::kRunning:  // its worker drops what it finds
      break;
    case Job::State::kDone:
      if (!node.entered) {
        node.entered = true;
        --folders_ahead_;
        entries_ahead_ -= node.listed_entries;
        UpdateThrottles();
      }
      garbage.folders.push_back(std::move(node.folder));
      node.listing.reset();
      break;
    case Job::State::kTaken:
      break;
  }
}

// Called once for each of the chunk's items: only the first call does anything.
void ReadAhead::DiscardChunk(Chunk& chunk, Garbage& garbage) {
  chunk.wanted = false;
  switch (chunk.state) {
    case Job::State::kQueued:  // what the run read in it goes as well
    case Job::State::kDone:
      Unqueue(chunk);
      files_ahead_ -= DropUntaken(chunk, chunk.first_unread, garbage);
      UnmarkStarted(chunk);
      chunk.state = Job::State::kTaken;
      UpdateThrottles();
      break;
    case Job::State::kRunning:  // its worker drops what it made
      chunk.abandoned = true;
      break;
    case Job::State::kTaken:
      break;
  }
}

void ReadAhead::RequeueFiles(Garbage& garbage) {
  const std::vector<Chunk*> started = chunks_started_;
  for (Chunk* chunk : started) {
    if (chunk->state == Job::State::kRunning) {
      chunk->abandoned = true;  // its worker queues it again
      continue;
    }
    files_ahead_ -= DropUntaken(*chunk, chunk->first_unread, garbage);
    RequeueChunk(*chunk);
  }
  UpdateThrottles();
  WakeWorkers(idle_workers_);
}

void ReadAhead::FollowDisplayOnly(bool display_only) {
  // Written only here, on the run's thread, so it is read here without the lock.
  if (display_only == display_only_) return;
  Garbage garbage;
  Lock lock(mutex_);
  display_only_ = display_only;
  RequeueFiles(garbage);
  lock.unlock();
}

ReadAhead::FilesPaused::FilesPaused(ReadAhead& read_ahead) : read_ahead_(read_ahead) {
  Garbage garbage;
  Lock lock(read_ahead_.mutex_);
  ++read_ahead_.pauses_;
  read_ahead_.files_paused_ = true;
  read_ahead_.RequeueFiles(garbage);
  read_ahead_.done_.wait(lock, [this] { return read_ahead_.chunks_running_ == 0; });
  lock.unlock();
}

ReadAhead::FilesPaused::~FilesPaused() {
  Lock lock(read_ahead_.mutex_);
  read_ahead_.files_paused_ = --read_ahead_.pauses_ > 0;
  read_ahead_.WakeWorkers(read_ahead_.idle_workers_);
}

}  // namespace kestrawin
