#include "Guardedcopy.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace {
// The copy this thread is inside, if any. The jump keeps no signal mask (no system call per copy):
// the handler runs with SA_NODEFER, so SIGBUS is not blocked when the jump leaves it.
thread_local sigjmp_buf *CopyJump = nullptr;
struct sigaction PreviousHandler {};

void OnBusError(int signal, siginfo_t *info, void *context) {
    if (sigjmp_buf *jump = CopyJump) {
        CopyJump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a guarded copy: hand the signal to whoever had it before.
    if (PreviousHandler.sa_flags & SA_SIGINFO) {
        PreviousHandler.sa_sigaction(signal, info, context);
        return;
    }
    if (PreviousHandler.sa_handler != SIG_DFL && PreviousHandler.sa_handler != SIG_IGN) {
        PreviousHandler.sa_handler(signal);
        return;
    }
    // The default action: restored, it ends the process when the faulting store runs again, or at
    // once for a signal that was sent rather than raised by a fault.
    sigaction(SIGBUS, &PreviousHandler, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &PreviousHandler);
}
} // namespace

bool GuardedCopy(void *destination, const void *source, std::size_t count) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0)
        return false;
    // The fences keep the compiler from moving the copy out from between the two stores, or from
    // dropping the first store as one that nothing reads.
    CopyJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(destination, source, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    CopyJump = nullptr;
    return true;
}
