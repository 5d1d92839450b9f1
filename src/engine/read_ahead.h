// Worker threads that read ahead of a run in the run's own order (each folder's listing, then its
// entries, a subfolder's whole tree where the subfolder stands): they open and list the folders
// the run will walk, and open and scan the files it will hand to the rewriter, and hold back for
// each file what the run needs at its turn: its block and counts and, in the replace modes, its
// new copy aside, ready for the swap. The run asks for each folder and file at its turn, on its
// own thread, and decides there: it checks that a result still holds, and does the file itself
// when it does not. The workers never raise, report, count or swap: a file they cannot open or
// read, or whose lines grow too long to be held ahead, is left to the run; what they did for
// files the run does not take is dropped, its copies aside removed, also when the run stops or
// fails. The work runs in the run's order, a folder's files a few at a time (a chunk); a folder
// or a file no worker has begun when the run needs it, the run takes up itself, and while it waits
// for a file being read it reads the next small ones as a worker would.
//
// Bounded: the workers start nothing past a window of files, folders, listed entries, held report
// bytes and open files ahead of the run (files found late, behind the work begun, excepted, but
// never past twice the open files' bound); a line past kLongestLine is never held by a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_rewriter.h"
#include "engine/held_report.h"
#include "engine/run_state.h"
#include "platform/file_identity.h"
#include "platform/file_mask.h"
#include "platform/folder.h"
#include "platform/input_file.h"

namespace kestrawin {

class CodePage;

// A file scanned ahead in which something changes, waiting for FileRewriter::Complete.
struct ScannedFile {
  std::shared_ptr<Folder> folder;
  HeldReport held;
  FileRewriter::ScanEnd end = FileRewriter::ScanEnd::kNothing;
  // Last, since it refers to the members above.
  std::optional<FileRewriter> rewriter;
};

// What the read-ahead made of one file, for the run to take at its turn.
struct FileAhead {
  // The file as it was read: still open, so that the run can tell whether it is still as it was.
  const InputFile& Opened() const { return scanned ? scanned->rewriter->File() : file; }

  // Whether the file was read through; when not, the run does it itself.
  bool read = false;
  bool display_only = false;  // the mode it was read in
  // The file read, when nothing of it changes; otherwise the rewriter holds it.
  InputFile file;
  // None when nothing of the file changes.
  std::unique_ptr<ScannedFile> scanned;
};

class ReadAhead {
 public:
  // A line longer than this is left to the run.
  static constexpr std::size_t kLongestLine = 1 << 20;

  // A folder of the walk, as the read-ahead holds it.
  class Node;

  // `state` holds the options the run captured; `workers` >= 1 threads start at once.
  ReadAhead(const RunState& state, const CodePage& code_page, int workers);
  // Stops the workers and waits for them; everything not taken is dropped.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // A folder the run walks from now on, at entry `slot` of `parent` (null: a top folder); `path`
  // names it in the report, with its trailing delimiter. What was read ahead for that entry is
  // replaced. Its listing and everything below it are read ahead from now on.
  Node* Attach(Node* parent, std::size_t slot, std::shared_ptr<Folder> folder, std::string path);
  // The subfolder at entry `slot` of `parent` as the read-ahead found it, or null. Whatever was
  // read ahead for the entries before it goes.
  Node* Subfolder(Node* parent, std::size_t slot);
  // Waits until the folder of `node` is opened and listed; null when it could not be opened.
  std::shared_ptr<Folder> AwaitFolder(Node* node);
  // The run walks `node` now: waits for its listing and gives it, empty when it could not be
  // listed.
  std::optional<std::vector<FolderEntry>> Enter(Node* node);
  // Waits for what was read ahead for the file at entry `slot` of `node` and hands it over;
  // empty when nothing was. Whatever was read ahead for the entries before it goes.
  std::optional<FileAhead> TakeFile(Node* node, std::size_t slot);
  // The run is done with `node`, or does not walk it: it goes, with everything read ahead in it.
  void Discard(Node* node);

  // What the run does on its thread, without the lock, before it waits for work read ahead or
  // takes up such work itself.
  void WhenRunWaits(std::function<void()> hook) { before_run_waits_ = std::move(hook); }

  // Hands over what the run is done with, to be let go by a worker: freeing it and closing what
  // it holds cost the run's thread nothing.
  void Recycle(FileAhead&& done);
  void Recycle(std::vector<FolderEntry>&& listing);

  // The mode the files are read in from now on; what was read in another goes, to be read again.
  void FollowDisplayOnly(bool display_only);

  // While one lives, nothing read ahead for a file takes space on the disk: what was done for
  // files goes, to be done again once it ends, the workers doing files stop before it is made,
  // and none starts a file.
  class FilesPaused {
   public:
    explicit FilesPaused(ReadAhead& read_ahead);
    ~FilesPaused();
    FilesPaused(const FilesPaused&) = delete;
    FilesPaused& operator=(const FilesPaused&) = delete;

   private:
    ReadAhead& read_ahead_;
  };

 private:
  struct Job;
  struct FileSlot;
  struct Chunk;
  struct Item;
  using Key = std::vector<std::uint32_t>;
  // A lock that is held only for a few steps: a thread that finds it taken waits for it by
  // spinning a while, then by giving up its turn, never by sleeping, so that letting it go never
  // costs a wake-up. The run's thread, on which all the work waits, goes first: while it asks for
  // the lock, no worker takes it.
  class SpinLock {
   public:
    void lock() {
      const bool first = std::this_thread::get_id() == first_;
      if (first) first_waiting_.store(true, std::memory_order_relaxed);
      for (int spins = 0;; ++spins) {
        if (!first) {
          while (first_waiting_.load(std::memory_order_relaxed)) {
            if (++spins > 64) std::this_thread::yield();
          }
        }
        if (!locked_.exchange(true, std::memory_order_acquire)) break;
        while (locked_.load(std::memory_order_relaxed)) {
          if (++spins > (first ? 4096 : 64)) std::this_thread::yield();
        }
      }
      if (first) first_waiting_.store(false, std::memory_order_relaxed);
    }
    void unlock() { locked_.store(false, std::memory_order_release); }
    // The thread that goes first from now on.
    void GoFirst(std::thread::id thread) { first_ = thread; }

   private:
    std::atomic<bool> locked_{false};
    std::atomic<bool> first_waiting_{false};
    std::thread::id first_;
  };
  using Lock = std::unique_lock<SpinLock>;
  // What a discard leaves to be destroyed once the lock is let go (its removals are calls).
  struct Garbage {
    std::vector<std::unique_ptr<ScannedFile>> files;
    std::vector<InputFile> handles;
    std::vector<std::shared_ptr<Folder>> folders;
    std::vector<std::shared_ptr<Job>> jobs;
    std::vector<std::vector<FolderEntry>> listings;
    bool Empty() const { return Size() == 0; }
    std::size_t Size() const {
      return files.size() + handles.size() + folders.size() + jobs.size() + listings.size();
    }
    void TakeOver(Garbage& other);
  };

  void WorkerLoop();
  void BeforeRunWaits() {
    if (before_run_waits_) before_run_waits_();
  }
  // Passes what the run let go on to the workers once there is enough of it.
  void RecycleSoon(Garbage& garbage);
  // Passes what the run gathered on to the workers once there is enough of it.
  void PassOnRunGarbage();
  // Chunks whose files the run took all of are done with, unless their workers still run them.
  void SettleTakenChunks();
  // Lets go of a folder the run walked through without the lock, when nothing of it is left to
  // the workers; whether it could.
  bool LetGoWalkedThrough(Node& node);
  // What a worker keeps from one job to the next.
  struct WorkerTools {
    std::optional<ScanTools> scan;
    std::unique_ptr<ScannedFile> spare;  // for the next file, unless the last one kept it
  };
  // A job's place in its queue, taken out to start it.
  using Queued = std::map<Key, std::shared_ptr<Job>>::node_type;
  void RunChunk(Lock& lock, Chunk& chunk, WorkerTools& tools, Garbage& garbage, Queued picked);
  void RunListing(Lock& lock, Node& node, Garbage& garbage, Queued picked);
  // The queue whose first job is the next to start, or null when none may start now.
  std::map<Key, std::shared_ptr<Job>>* NextToStart();
  bool HeadMayStart() { return NextToStart() != nullptr; }
  std::map<Key, std::shared_ptr<Job>>& QueueOf(const Job& job);
  void UpdateThrottles();
  // Wakes idle workers for up to `jobs` jobs that may start.
  void WakeWorkers(std::size_t jobs);
  // Reads `file` as a worker does; false, with nothing read, when it is larger than `largest`.
  bool ReadFile(const Chunk& chunk, FileSlot& file, WorkerTools& tools, bool display_only,
                std::int64_t largest);
  void ListFolder(Node& node, std::shared_ptr<Folder>& folder,
                  std::optional<std::vector<FolderEntry>>& listing,
                  std::vector<std::shared_ptr<Job>>& found);
  // A chunk whose worker is done with it, the whole or as far as it was let go.
  void EndChunk(Chunk& chunk, std::size_t first, Garbage& garbage);
  // Drops what was read of `chunk` and not taken, from its file `first` on; returns the files
  // dropped.
  std::size_t DropUntaken(Chunk& chunk, std::size_t first, Garbage& garbage);
  void RequeueChunk(Chunk& chunk);
  // Waits for the listing of `node`, which the run makes itself when no worker has begun it.
  void AwaitListing(Lock& lock, Node& node);
  // Takes the file `index` of `chunk` once no worker is reading it; whether what was read of it
  // came with it.
  bool AwaitFile(Node& node, Chunk& chunk, std::size_t index);
  // Reads for the run one of the next files of `node` that no worker has begun, after the file
  // `index` of `waited`; false when there is none.
  bool HelpAhead(Node& node, Chunk& waited, std::size_t index);
  // Reads the file `index` of `chunk` for the run, when no worker has begun it; whether it did.
  bool HelpWith(Chunk& chunk, std::size_t index);
  Item* ItemAt(Node& node, std::size_t slot);
  void DiscardJob(Job& job, Garbage& garbage);
  void DiscardNode(Node& node, Garbage& garbage);
  void DiscardChunk(Chunk& chunk, Garbage& garbage);
  // Every file read or being read goes back to be read again.
  void RequeueFiles(Garbage& garbage);
  void Queue(const std::shared_ptr<Job>& job);
  // The chunks started, which the lock guards.
  void MarkStarted(Chunk& chunk);
  void UnmarkStarted(Chunk& chunk);
  // Takes `job` out of its queue, when it is there.
  Queued Unqueue(const Job& job);

  // The run's options and the tools' sources, as captured.
  RunState options_;
  const CodePage& code_page_;
  std::optional<FileMask> mask_;  // none: the mask is invalid, and no file is read ahead

  std::size_t max_files_;
  std::size_t max_folders_;
  std::size_t max_entries_;
  std::size_t max_held_bytes_;
  std::size_t max_open_;

  SpinLock mutex_;                    // guards everything below but the atomics
  std::condition_variable_any work_;  // the workers wait here for a job that may start
  std::condition_variable_any done_;  // the run waits here for what it needs
  bool stopping_ = false;
  bool display_only_;
  int pauses_ = 0;
  bool files_paused_ = false;
  std::atomic<bool> files_throttled_{false};
  std::atomic<bool> open_throttled_{false};
  std::atomic<bool> folders_throttled_{false};
  std::size_t idle_workers_ = 0;
  // The jobs waiting to start, each kind in the run's order: a worker takes the earlier of the
  // two first ones that may start, so that a full window of folders holds back no files.
  std::map<Key, std::shared_ptr<Job>> folders_queued_;
  std::map<Key, std::shared_ptr<Job>> chunks_queued_;
  std::vector<Chunk*> chunks_started_;  // running, or done and not all taken
  Key frontier_;                        // the furthest chunk begun, in the run's order
  std::vector<std::shared_ptr<Node>> tops_;
  std::uint32_t next_top_ = 0;
  const Job* waited_ = nullptr;                        // the job the run waits for
  std::atomic<const FileSlot*> waited_file_{nullptr};  // the file the run waits for
  std::atomic<std::size_t> files_ahead_{0};            // in chunks started, not taken
  std::atomic<std::size_t> held_bytes_ahead_{0};
  std::atomic<std::size_t> open_ahead_{0};  // files held open for their swap
  std::size_t chunks_running_ = 0;
  std::atomic<std::size_t> folders_ahead_{0};  // folder jobs running or done, not entered
  std::atomic<std::size_t> entries_ahead_{0};  // in listings not entered
  WorkerTools run_tools_;                      // for the files the run reads while it waits
  std::function<void()> before_run_waits_;
  Garbage run_garbage_;                                 // the run's, gathered for the workers
  std::vector<std::shared_ptr<Job>> chunks_to_settle_;  // the run's: all their files taken
  Garbage recycled_;                                    // for the next worker that comes by
  std::vector<std::thread> workers_;
};

}  // namespace kestrawin
