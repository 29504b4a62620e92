// Background decoding: one worker thread decodes FLAC and Opus cues in request order; the main
// thread collects the results once per frame, so the PCM store is only ever touched there.

#include <system_error>

#include "audio/audio_manager.hpp"
#include "core/log.hpp"

namespace kest {

// Queues a background decode of a bank cue and returns true if the cue is already stored, already
// pending or newly queued. It returns false with a message when the cue is unknown or the worker
// can't start, and returns false with no message when no bank is loaded or the name is empty.
bool AudioManager::preload_cue_async(std::string_view name, std::string* error) {
    if (!bank_loaded_ || name.empty()) return false;
    const std::string key(name);
    if (pcm_store_.contains(key)) return true;
    {
        const std::lock_guard lock(worker_mutex_);
        if (pending_decodes_.contains(key)) return true;
    }
    const AudioCue* cue = find_cue(name);
    if (!cue) return report_error("Audio cue not found: " + key, error);
    // start_decode_worker takes worker_mutex_ itself, so it runs between the two locked sections.
    // While the lock was free another caller may have queued the same key, hence the recheck:
    // pending_decodes_ keeps each key queued at most once.
    if (!start_decode_worker(error)) return false;
    {
        const std::lock_guard lock(worker_mutex_);
        if (pcm_store_.contains(key) || pending_decodes_.contains(key)) return true;
        pending_decodes_.insert(key);
        decode_jobs_.push_back(DecodeJob{key, *cue});
    }
    worker_wake_.notify_one();
    return true;
}

// Stays true from queueing until pump_async_preloads collects the result, including while a
// finished result still waits in decode_results_.
bool AudioManager::is_cue_decoding(std::string_view name) {
    const std::lock_guard lock(worker_mutex_);
    return pending_decodes_.contains(std::string(name));
}

bool AudioManager::start_decode_worker(std::string* error_out) {
    const std::lock_guard lock(worker_mutex_);
    // Repeat calls do nothing. The flags are reset before the thread starts, so a worker started
    // again after stop_decode_worker doesn't see the old stop request.
    if (worker_started_) return true;
    worker_stop_ = false;
    decode_cancel_ = false;
    try {
        worker_thread_ = std::thread(&AudioManager::decode_worker_loop, this);
    } catch (const std::system_error& error) {
        return report_error(std::string("Could not start audio decode worker: ") + error.what(), error_out);
    }
    worker_started_ = true;
    return true;
}

void AudioManager::decode_worker_loop() {
    for (;;) {
        DecodeJob job;
        {
            std::unique_lock lock(worker_mutex_);
            worker_wake_.wait(lock, [this] { return worker_stop_ || !decode_jobs_.empty(); });
            // Exits only once stopped and no job is left. stop_decode_worker empties the job queue
            // first, so the worker ends after its current decode.
            if (worker_stop_ && decode_jobs_.empty()) return;
            job = std::move(decode_jobs_.front());
            decode_jobs_.pop_front();
        }
        DecodeResult result;
        result.name = std::move(job.name);
        // Decoding runs without the lock, so the main thread can queue and collect meanwhile.
        // decode_cancel_ lets a stop cut a long decode short, and a thrown error becomes a result
        // with ok false.
        try {
            result.pcm = decode_audio_cue(job.cue, &decode_cancel_);
            result.ok = true;
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        const std::lock_guard lock(worker_mutex_);
        decode_results_.push_back(std::move(result));
    }
}

void AudioManager::pump_async_preloads() {
    std::deque<DecodeResult> finished;
    {
        const std::lock_guard lock(worker_mutex_);
        // Takes every finished result with one short lock, so the worker keeps decoding while the
        // main thread stores PCM.
        finished.swap(decode_results_);
    }
    for (auto& result : finished) {
        {
            const std::lock_guard lock(worker_mutex_);
            // The key leaves the pending set whether the decode worked or failed, so a failed cue
            // can be requested again.
            pending_decodes_.erase(result.name);
        }
        if (!result.ok) {
            report_error("Async runtime audio preload failed for " + result.name + ": " + result.error);
            continue;
        }
        // A synchronous preload may have stored the cue meanwhile: its PCM stays.
        if (!pcm_store_.contains(result.name)) {
            log_out("Async preloaded runtime audio cue: " + result.name + " rate=" +
                    std::to_string(result.pcm.sample_rate) + " channels=" + std::to_string(result.pcm.channels) +
                    " samples=" + std::to_string(result.pcm.frame_count()));
            pcm_store_.emplace(result.name, std::move(result.pcm));
        }
    }
}

void AudioManager::stop_decode_worker() {
    {
        const std::lock_guard lock(worker_mutex_);
        // Stop and cancel are set and queued work is dropped before waking the worker, so it
        // returns after at most the job it is running.
        worker_stop_ = true;
        decode_cancel_ = true;
        decode_jobs_.clear();
        pending_decodes_.clear();
    }
    worker_wake_.notify_all();
    if (worker_thread_.joinable()) worker_thread_.join();
    // After the join, all shared state is reset so a later start_decode_worker begins clean;
    // results of the last job are discarded here rather than stored.
    const std::lock_guard lock(worker_mutex_);
    worker_started_ = false;
    worker_stop_ = false;
    decode_cancel_ = false;
    decode_jobs_.clear();
    decode_results_.clear();
    pending_decodes_.clear();
}

}  // namespace kest
