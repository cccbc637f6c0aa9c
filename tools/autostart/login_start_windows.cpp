/*
 * Implements the switch on Windows with two sources: a DWORD under HKEY_CURRENT_USER that belongs
 * to the person, and the logon task, read through the Task Scheduler COM interfaces. login_start
 * reads the registry value first, so off wins over any task state. Only when the value is on do
 * the task's presence and enabled flag choose between on, not_set_up and unknown. The switches
 * only write or delete the registry value and then read the state back through login_start.
 */
#include "tools/autostart/login_start.h"

#include <cstdio>
#include <stdexcept>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

namespace gridkey::tool {
namespace {

constexpr const wchar_t* kTaskName = L"gridkey";
constexpr const wchar_t* kChoiceKey = L"Software\\gridkey";
constexpr const wchar_t* kChoiceValue = L"StartAtLogon";
const std::string kChoiceWhere = "HKEY_CURRENT_USER\\Software\\gridkey, value StartAtLogon";
const std::string kTaskWhere = "the scheduled task \"gridkey\"";

// Holds one COM reference and releases it when it goes out of scope. out() hands over the slot for
// calls that return a new reference.
template <typename Interface>
struct ComPointer {
    Interface* p = nullptr;
    ~ComPointer() {
        if (p) p->Release();
    }
    Interface** out() { return &p; }
    Interface* operator->() const { return p; }
};

// Frees the string when it goes out of scope; SysFreeString accepts the null that a failed
// allocation leaves.
struct Bstr {
    BSTR text;
    explicit Bstr(const wchar_t* value) : text(::SysAllocString(value)) {}
    ~Bstr() { ::SysFreeString(text); }
};

enum class TaskState { enabled, disabled, missing, unknown };

struct TaskAnswer {
    TaskState state = TaskState::unknown;
    HRESULT failure = S_OK;  // why it is unknown
};

// The logon task as the Task Scheduler holds it (the installer registers it
// for every user of the machine).
TaskAnswer logon_task() {
    // RPC_E_CHANGED_MODE means the thread already uses COM in another mode. The work goes on, but
    // CoUninitialize is skipped at the end because this call did not take a reference; S_OK and
    // S_FALSE are balanced there.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return {TaskState::unknown, init};
    TaskAnswer answer;
    {
        ComPointer<ITaskService> service;
        ComPointer<ITaskFolder> root;
        ComPointer<IRegisteredTask> task;
        VARIANT none;
        ::VariantInit(&none);
        const Bstr root_path(L"\\");
        const Bstr name(kTaskName);
        // The preset value matters only after get_Enabled has succeeded and overwritten it.
        VARIANT_BOOL enabled = VARIANT_TRUE;
        HRESULT step = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                          reinterpret_cast<void**>(service.out()));
        // Each step runs only if the previous one succeeded, so the first failing HRESULT is the
        // one examined below.
        if (SUCCEEDED(step)) step = service->Connect(none, none, none, none);
        if (SUCCEEDED(step)) step = service->GetFolder(root_path.text, root.out());
        if (SUCCEEDED(step)) step = root->GetTask(name.text, task.out());
        if (SUCCEEDED(step)) step = task->get_Enabled(&enabled);
        if (SUCCEEDED(step)) {
            answer.state = enabled == VARIANT_FALSE ? TaskState::disabled : TaskState::enabled;
        } else if (step == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            answer.state = TaskState::missing;
        } else {
            answer.failure = step;
        }
    }
    if (SUCCEEDED(init)) ::CoUninitialize();
    return answer;
}

std::string hex_code(HRESULT code) {
    char text[16];
    // The code is printed as eight uppercase hex digits after "0x"; with the terminator that needs
    // 11 bytes, which fits the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// The person's own switch: absent or non-zero means on.
bool choice_is_on() {
    DWORD value = 1;
    DWORD size = sizeof value;
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, kChoiceKey, kChoiceValue, RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A missing key or value, a type other than REG_DWORD, or any read failure all mean on, so
    // only a readable zero turns the start off.
    return status != ERROR_SUCCESS || value != 0;
}

}  // namespace

LoginStart login_start() {
    if (!choice_is_on()) return {LoginStartState::off, kChoiceWhere};
    const TaskAnswer task = logon_task();
    switch (task.state) {
        case TaskState::enabled:
            return {LoginStartState::on, kTaskWhere};
        case TaskState::disabled:
            // A task disabled for the machine is reported as not set up rather than off, because
            // off stands only for the person's own value.
            return {LoginStartState::not_set_up, kTaskWhere + " is disabled for this computer"};
        case TaskState::missing:
            return {LoginStartState::not_set_up, kTaskWhere + " is not registered (installed with /NOAUTOSTART?)"};
        case TaskState::unknown:
            break;
    }
    return {LoginStartState::unknown, "the Task Scheduler could not be asked about " + kTaskWhere + " (error " +
                                          hex_code(task.failure) + ")"};
}

LoginStart turn_login_start_off() {
    const DWORD off = 0;
    const LSTATUS status =
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kChoiceKey, kChoiceValue, REG_DWORD, &off, sizeof off);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot write " + kChoiceWhere);
    return login_start();
}

LoginStart turn_login_start_on() {
    const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kChoiceKey, kChoiceValue);
    // An absent value already means on, so ERROR_FILE_NOT_FOUND is not a failure here.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw std::runtime_error("cannot change " + kChoiceWhere);
    return login_start();
}

// Reads only the registry and never COM, so a missing or disabled task still gives true.
bool person_wants_login_start() { return choice_is_on(); }

}  // namespace gridkey::tool
