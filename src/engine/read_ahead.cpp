#include "engine/read_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/walk_rules.h"
#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/folder_enum.h"

namespace kestrawin {

namespace {

// Raised inside a worker's scan when its job is abandoned; it never leaves the worker.
struct Abandoned {};

constexpr std::size_t kMaxEntriesAhead = 64 * 1024;
constexpr std::size_t kHeldBytesPerWorker = 1 << 20;
// Read-only is not asked for: it is listed anyway, and finding it out costs a call per file.
constexpr std::uint32_t kListed = kAttrAnyFile & ~kAttrReadOnly;

}  // namespace

struct ReadAhead::Job : std::enable_shared_from_this<Job> {
  enum class Kind { kFolder, kFile };
  enum class State { kQueued, kRunning, kDone, kTaken };
  Job(Kind kind, Key key) : kind(kind), key(std::move(key)) {}
  virtual ~Job() = default;

  const Kind kind;
  const Key key;  // its place in the run's order
  State state = State::kQueued;
  bool wanted = true;  // false once discarded: its work is dropped for good
  // Set to stop a running job early; what it did is then dropped, and done again while wanted.
  std::atomic<bool> abandoned{false};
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
  // What the listing holds for the run by entry, in the entries' order: subfolders and files.
  std::vector<std::pair<std::size_t, std::shared_ptr<Job>>> items;
  std::size_t next_item = 0;  // the first the run has not passed
};

struct ReadAhead::FileJob : Job {
  FileJob(Key key, std::shared_ptr<Folder> folder, std::string name, std::string path)
      : Job(Kind::kFile, std::move(key)),
        folder(std::move(folder)),
        name(std::move(name)),
        path(std::move(path)) {}

  const std::shared_ptr<Folder> folder;
  const std::string name;
  const std::string path;
  std::unique_ptr<FileAhead> result;
  std::size_t held_bytes = 0;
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
                          [](const auto& item, std::size_t s) { return item.first < s; });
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
  max_files_ = std::min<std::size_t>(8 * count + 8, 256);
  max_folders_ = std::min<std::size_t>(4 * count + 4, 64);
  max_entries_ = kMaxEntriesAhead;
  max_held_bytes_ = kHeldBytesPerWorker * count;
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
    for (FileJob* job : files_started_) job->abandoned = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  Garbage garbage;
  Lock lock(mutex_);
  for (const std::shared_ptr<Node>& top : tops_) DiscardNode(*top, garbage);
  tops_.clear();
  queue_.clear();
  lock.unlock();
}

// --- the workers ---------------------------------------------------------------------------

void ReadAhead::WorkerLoop() {
  std::optional<ScanTools> tools;
  Garbage garbage;
  Lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    work_.wait(lock, [this] { return stopping_ || HeadMayStart(); });
    --idle_workers_;
    if (stopping_) break;
    const std::shared_ptr<Job> job = queue_.begin()->second;
    queue_.erase(queue_.begin());
    job->state = Job::State::kRunning;
    job->abandoned = false;
    if (job->kind == Job::Kind::kFile) {
      FileJob& file = static_cast<FileJob&>(*job);
      files_started_.insert(&file);
      ++files_ahead_;
      ++files_running_;
      UpdateThrottles();
      const bool display_only = display_only_;
      lock.unlock();
      std::unique_ptr<FileAhead> result;
      try {
        if (!tools) {
          tools.emplace(options_, code_page_);
          tools->reader.LimitLineLength(kLongestLine);
        }
        result = ReadFile(file, *tools, display_only);
      } catch (...) {
        result.reset();  // left to the run
      }
      lock.lock();
      PublishFile(file, std::move(result), garbage);
    } else {
      Node& node = static_cast<Node&>(*job);
      ++folders_ahead_;
      UpdateThrottles();
      std::shared_ptr<Folder> folder = node.folder;
      lock.unlock();
      std::optional<std::vector<FolderEntry>> listing;
      std::vector<std::shared_ptr<Job>> found;
      try {
        ListFolder(node, folder, listing, found);
      } catch (...) {
        listing.reset();  // the run lists it itself
        found.clear();
      }
      lock.lock();
      PublishListing(node, std::move(folder), std::move(listing), std::move(found), garbage);
    }
    if (!garbage.files.empty() || !garbage.folders.empty()) {
      lock.unlock();
      garbage = Garbage();
      lock.lock();
    }
  }
}

bool ReadAhead::HeadMayStart() const {
  if (queue_.empty()) return false;
  const Job& head = *queue_.begin()->second;
  const bool is_file = head.kind == Job::Kind::kFile;
  if (is_file && files_paused_) return false;
  // What the run waits for always starts: it is the first in the run's order.
  if (!awaited_.empty() && head.key <= awaited_) return true;
  return is_file ? !files_throttled_ : !folders_throttled_;
}

void ReadAhead::UpdateThrottles() {
  // Once a window is full, the workers start again only when it is half empty, so that they wake
  // in groups, not once for each file the run takes.
  if (files_ahead_ >= max_files_ || held_bytes_ahead_ >= max_held_bytes_) {
    files_throttled_ = true;
  } else if (files_ahead_ <= max_files_ / 2 && held_bytes_ahead_ <= max_held_bytes_ / 2) {
    files_throttled_ = false;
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

std::unique_ptr<FileAhead> ReadAhead::ReadFile(const FileJob& job, ScanTools& tools,
                                               bool display_only) {
  auto ahead = std::make_unique<FileAhead>();
  ahead->display_only = display_only;
  ahead->folder = job.folder;
  const RewriteOptions options{display_only, options_.FirstChangeOnly, options_.KeepBackup};
  // Called only while the file is scanned, while the job lives.
  const std::atomic<bool>& abandoned = job.abandoned;
  const FileRewriter::Setup setup{
      tools, ahead->held, options, BlockRelease::kAtCompletion, nullptr, [&abandoned] {
        if (abandoned.load(std::memory_order_relaxed)) {
          throw Abandoned();
        }
      }};
  try {
    auto rewriter =
        std::make_unique<FileRewriter>(setup, *ahead->folder, job.name, job.path, job.path);
    rewriter->Open();
    ahead->identity = rewriter->File().Identity();
    ahead->stamp = rewriter->File().StampAtOpen();
    ahead->end = rewriter->Scan();
    if (ahead->end == FileRewriter::ScanEnd::kNothing) {
      rewriter.reset();  // nothing to complete: the file is closed
    } else if (display_only) {
      rewriter->CloseFile();
    }
    ahead->rewriter = std::move(rewriter);
    ahead->read = true;
  } catch (...) {
    // Left to the run, which meets whatever this was at the file's turn.
    ahead->rewriter.reset();
    ahead->held.Clear();
    ahead->read = false;
  }
  return ahead;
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
  for (std::size_t slot = 0; slot < listing->size(); ++slot) {
    const FolderEntry& entry = (*listing)[slot];
    // Links are the run's to follow.
    if (entry.attributes & kAttrSymLink) continue;
    switch (Classify(entry.name, entry.attributes, options_.IncludeSubfolders)) {
      case Visit::kPassOver:
        break;
      case Visit::kWalk: {
        auto child = std::make_shared<Node>(KeyBelow(node.key, slot),
                                            WithTrailingDelimiter(node.path + entry.name));
        child->parent = &node;
        child->parent_folder = folder;
        child->name = entry.name;
        found.push_back(std::move(child));
        break;
      }
      case Visit::kFile:
        if (mask_ && mask_->Matches(entry.name)) {
          found.push_back(std::make_shared<FileJob>(KeyBelow(node.key, slot), folder, entry.name,
                                                    node.path + entry.name));
        }
        break;
    }
  }
}

void ReadAhead::PublishFile(FileJob& job, std::unique_ptr<FileAhead> result, Garbage& garbage) {
  --files_running_;
  if (!job.wanted || stopping_ || job.abandoned) {
    garbage.files.push_back(std::move(result));
    files_started_.erase(&job);
    --files_ahead_;
    UpdateThrottles();
    if (job.wanted && !stopping_) {
      job.state = Job::State::kQueued;
      Queue(job.shared_from_this());
      WakeWorkers(1);
    }
  } else {
    job.state = Job::State::kDone;
    job.held_bytes = result ? result->held.MemoryBytes() : 0;
    held_bytes_ahead_ += job.held_bytes;
    job.result = std::move(result);
    UpdateThrottles();
  }
  if (waited_ == &job || (files_paused_ && files_running_ == 0)) done_.notify_all();
}

void ReadAhead::PublishListing(Node& node, std::shared_ptr<Folder> folder,
                               std::optional<std::vector<FolderEntry>> listing,
                               std::vector<std::shared_ptr<Job>> found, Garbage& garbage) {
  if (!node.wanted || stopping_) {
    --folders_ahead_;
    UpdateThrottles();
    garbage.folders.push_back(std::move(folder));
    return;
  }
  node.folder = std::move(folder);
  node.listed_entries = listing ? listing->size() : 0;
  node.listing = std::move(listing);
  entries_ahead_ += node.listed_entries;
  node.items.reserve(found.size());
  for (std::shared_ptr<Job>& job : found) {
    Queue(job);
    node.items.emplace_back(job->key.back(), std::move(job));
  }
  node.state = Job::State::kDone;
  UpdateThrottles();
  if (waited_ == &node) done_.notify_all();
  WakeWorkers(node.items.size());
}

void ReadAhead::Queue(const std::shared_ptr<Job>& job) {
  // A key is queued once; one left by a job dropped since is taken over.
  queue_.insert_or_assign(job->key, job);
}

void ReadAhead::Unqueue(const Job& job) {
  const auto at = queue_.find(job.key);
  if (at != queue_.end() && at->second.get() == &job) queue_.erase(at);
}

// --- the run's side ------------------------------------------------------------------------

void ReadAhead::AwaitDone(Lock& lock, Job& job) {
  while (job.state != Job::State::kDone) {
    waited_ = &job;
    if (job.state == Job::State::kQueued) {
      awaited_ = job.key;
      WakeWorkers(1);
    }
    done_.wait(lock);
  }
  waited_ = nullptr;
  awaited_.clear();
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
    if (at != items.end() && at->first == slot) {
      if (at->second) DiscardJob(*at->second, garbage);
      at->second = node;
    } else {
      items.emplace(at, slot, node);
    }
  }
  Queue(node);
  WakeWorkers(1);
  return node.get();
}

std::shared_ptr<ReadAhead::Job> ReadAhead::ItemAt(Node& node, std::size_t slot, Garbage& garbage) {
  auto& items = node.items;
  while (node.next_item < items.size() && items[node.next_item].first < slot) {
    if (items[node.next_item].second) DiscardJob(*items[node.next_item].second, garbage);
    items[node.next_item].second.reset();
    ++node.next_item;
  }
  if (node.next_item < items.size() && items[node.next_item].first == slot) {
    return items[node.next_item].second;
  }
  return nullptr;
}

ReadAhead::Node* ReadAhead::Subfolder(Node* parent, std::size_t slot) {
  Garbage garbage;
  Lock lock(mutex_);
  const std::shared_ptr<Job> item = ItemAt(*parent, slot, garbage);
  if (!item || item->kind != Job::Kind::kFolder) return nullptr;
  return static_cast<Node*>(item.get());
}

std::shared_ptr<Folder> ReadAhead::AwaitFolder(Node* node) {
  Lock lock(mutex_);
  AwaitDone(lock, *node);
  return node->folder;
}

std::optional<std::vector<FolderEntry>> ReadAhead::Enter(Node* node) {
  Lock lock(mutex_);
  AwaitDone(lock, *node);
  if (!node->entered) {
    node->entered = true;
    --folders_ahead_;
    entries_ahead_ -= node->listed_entries;
    UpdateThrottles();
    WakeWorkers(idle_workers_);
  }
  if (node->listing) {
    std::optional<std::vector<FolderEntry>> listing = std::move(node->listing);
    node->listing.reset();
    return listing;
  }
  // It could not be listed ahead: the run lists it itself.
  const std::shared_ptr<Folder> folder = node->folder;
  lock.unlock();
  if (!folder) return std::nullopt;
  return folder->List(kListed);
}

std::unique_ptr<FileAhead> ReadAhead::TakeFile(Node* node, std::size_t slot) {
  Garbage garbage;
  std::unique_ptr<FileAhead> taken;
  Lock lock(mutex_);
  const std::shared_ptr<Job> item = ItemAt(*node, slot, garbage);
  if (item && item->kind == Job::Kind::kFile) {
    FileJob& job = static_cast<FileJob&>(*item);
    AwaitDone(lock, job);
    taken = std::move(job.result);
    job.state = Job::State::kTaken;
    files_started_.erase(&job);
    --files_ahead_;
    held_bytes_ahead_ -= job.held_bytes;
    node->items[node->next_item].second.reset();
    ++node->next_item;
    UpdateThrottles();
    WakeWorkers(idle_workers_);
  }
  lock.unlock();
  return taken;
}

void ReadAhead::Discard(Node* node) {
  Garbage garbage;
  Lock lock(mutex_);
  DiscardNode(*node, garbage);
  // Its owner lets it go.
  if (node->parent == nullptr) {
    std::erase_if(tops_, [node](const std::shared_ptr<Node>& top) { return top.get() == node; });
    return;
  }
  auto& items = node->parent->items;
  const auto at = ItemFrom(items, node->key.back());
  if (at != items.end() && at->second.get() == node) at->second.reset();
}

void ReadAhead::DiscardJob(Job& job, Garbage& garbage) {
  if (job.kind == Job::Kind::kFolder) {
    DiscardNode(static_cast<Node&>(job), garbage);
  } else {
    DiscardFile(static_cast<FileJob&>(job), garbage);
  }
}

void ReadAhead::DiscardNode(Node& node, Garbage& garbage) {
  node.wanted = false;
  for (auto& [slot, item] : node.items) {
    if (item) DiscardJob(*item, garbage);
    item.reset();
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

void ReadAhead::DiscardFile(FileJob& job, Garbage& garbage) {
  job.wanted = false;
  switch (job.state) {
    case Job::State::kQueued:
      Unqueue(job);
      break;
    case Job::State::kRunning:  // its worker drops what it made
      job.abandoned = true;
      break;
    case Job::State::kDone:
      garbage.files.push_back(std::move(job.result));
      files_started_.erase(&job);
      --files_ahead_;
      held_bytes_ahead_ -= job.held_bytes;
      job.state = Job::State::kTaken;
      UpdateThrottles();
      break;
    case Job::State::kTaken:
      break;
  }
}

void ReadAhead::RequeueFiles(Garbage& garbage) {
  for (auto at = files_started_.begin(); at != files_started_.end();) {
    FileJob& job = **at;
    if (job.state == Job::State::kRunning) {
      job.abandoned = true;  // its worker queues it again
      ++at;
      continue;
    }
    garbage.files.push_back(std::move(job.result));
    --files_ahead_;
    held_bytes_ahead_ -= job.held_bytes;
    job.held_bytes = 0;
    job.state = Job::State::kQueued;
    Queue(job.shared_from_this());
    at = files_started_.erase(at);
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
  read_ahead_.done_.wait(lock, [this] { return read_ahead_.files_running_ == 0; });
  lock.unlock();
}

ReadAhead::FilesPaused::~FilesPaused() {
  Lock lock(read_ahead_.mutex_);
  read_ahead_.files_paused_ = --read_ahead_.pauses_ > 0;
  read_ahead_.WakeWorkers(read_ahead_.idle_workers_);
}

}  // namespace kestrawin
