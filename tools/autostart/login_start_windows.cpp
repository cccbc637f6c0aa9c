#include "tools/autostart/login_start.h"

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

template <typename Interface>
struct ComPointer {
    Interface* p = nullptr;
    ~ComPointer() {
        if (p) p->Release();
    }
    Interface** out() { return &p; }
    Interface* operator->() const { return p; }
};

struct Bstr {
    BSTR text;
    explicit Bstr(const wchar_t* value) : text(::SysAllocString(value)) {}
    ~Bstr() { ::SysFreeString(text); }
};

enum class TaskState { enabled, disabled, missing, unknown };

// The logon task as the Task Scheduler holds it (the installer registers it
// for every user of the machine).
TaskState logon_task() {
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return TaskState::unknown;
    TaskState state = TaskState::unknown;
    {
        ComPointer<ITaskService> service;
        if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      reinterpret_cast<void**>(service.out()))))
            return state;
        VARIANT none;
        ::VariantInit(&none);
        ComPointer<ITaskFolder> root;
        const Bstr root_path(L"\\");
        if (SUCCEEDED(service->Connect(none, none, none, none)) && SUCCEEDED(service->GetFolder(root_path.text, root.out()))) {
            ComPointer<IRegisteredTask> task;
            const Bstr name(kTaskName);
            const HRESULT found = root->GetTask(name.text, task.out());
            VARIANT_BOOL enabled = VARIANT_FALSE;
            if (SUCCEEDED(found)) {
                state = SUCCEEDED(task->get_Enabled(&enabled)) && enabled == VARIANT_FALSE ? TaskState::disabled
                                                                                             : TaskState::enabled;
            } else if (found == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
                state = TaskState::missing;
            }
        }
    }
    if (SUCCEEDED(init)) ::CoUninitialize();
    return state;
}

// The person's own switch: absent or non-zero means on.
bool choice_is_on() {
    DWORD value = 1;
    DWORD size = sizeof value;
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, kChoiceKey, kChoiceValue, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status != ERROR_SUCCESS || value != 0;
}

}  // namespace

LoginStart login_start() {
    if (!choice_is_on()) return {LoginStartState::off, kChoiceWhere};
    switch (logon_task()) {
        case TaskState::enabled:
            return {LoginStartState::on, kTaskWhere};
        case TaskState::disabled:
            return {LoginStartState::not_set_up, kTaskWhere + " is disabled for this computer"};
        case TaskState::missing:
            return {LoginStartState::not_set_up, kTaskWhere + " is not registered (installed with /NOAUTOSTART?)"};
        case TaskState::unknown:
            break;
    }
    return {LoginStartState::unknown, "the Task Scheduler did not answer"};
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
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw std::runtime_error("cannot change " + kChoiceWhere);
    return login_start();
}

bool person_wants_login_start() { return choice_is_on(); }

}  // namespace gridkey::tool
