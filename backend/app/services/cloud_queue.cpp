#include "app/services/cloud_queue.h"

#include <pthread.h>

#include <string>
#include <thread>

#include "app/db.h"
#include "app/services/cloud/exchange.h"
#include "app/services/cloud/outbox.h"
#include "app/services/cloud_auth.h"

namespace drillwise::services {

namespace {

constexpr const char* CLOUD_SYNC_THREAD_NAME = "drillwise-cloud-sync";

void _run_exchange(db::Connection& conn) { cloud::sync_now(conn); }

}  // namespace

std::mutex& cloud_sync_lock() {
    static std::mutex lock;
    return lock;
}

bool _background_exchange(const std::function<void(db::Connection&)>& exchange) {
    std::unique_lock lock(cloud_sync_lock(), std::try_to_lock);
    if (!lock.owns_lock()) return false;
    try {
        db::Connection conn = db::connect();
        exchange(conn);
    } catch (...) {
        // The exchange has recorded its failure where the account status shows it.
    }
    return true;
}

void _queue_cloud_sync(db::Connection& conn) {
    if (!auth_status(conn).connected) return;
    // Staged before the request answers: the change is safe in the outbox even if no
    // upload follows.
    cloud::prepare_outbox(conn);
    std::thread([] {
        // The thread is "drillwise-cloud-sync"; Linux keeps only 15 characters of a name.
        pthread_setname_np(pthread_self(), std::string(CLOUD_SYNC_THREAD_NAME).substr(0, 15).c_str());
        _background_exchange(_run_exchange);
    }).detach();
}

}  // namespace drillwise::services
