// sane-conformance LIBRARY [--device NAME]... [--no-scan] [--one-byte-limit N]
//                  [--chunks N,N,...]
//
// Loads LIBRARY with dlopen and binds the sane_tessel_* entry points with
// dlsym, as SANE's dll meta-backend does; then, for each device the backend
// lists (or each NAME given), checks the option descriptors and values, SET
// and GET on active and inactive options, and scans one small page with reads
// of several sizes. Prints one line per fault; exit status 1 when any.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/backend/SaneConformance.h"

namespace {

template <typename F> bool bind(void *lib, const char *op, F &fn)
{
    std::string name = std::string("sane_tessel_") + op;
    fn = reinterpret_cast<F>(dlsym(lib, name.c_str()));
    if (fn == nullptr)
        fprintf(stderr, "missing entry point %s\n", name.c_str());
    return fn != nullptr;
}

// The first entry of a string option's list that is also in `wanted`.
void setString(const conformance::Api &api, SANE_Handle h, const char *option,
               const std::vector<std::string> &wanted)
{
    int n = conformance::findOption(api, h, option);
    if (n < 0)
        return;
    const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
    if (d == nullptr || !conformance::active(d))
        return;
    for (const std::string &w : wanted)
        for (const std::string &entry : conformance::stringList(d))
            if (entry == w) {
                conformance::Value v(d->size);
                v.setText(w);
                api.control_option(h, n, SANE_ACTION_SET_VALUE, v.data(), nullptr);
                return;
            }
}

// The lowest resolution the option offers.
void setLowestResolution(const conformance::Api &api, SANE_Handle h)
{
    int n = conformance::findOption(api, h, "scan-resolution");
    if (n < 0)
        return;
    const SANE_Option_Descriptor *d = api.get_option_descriptor(h, n);
    std::vector<SANE_Word> words = conformance::wordList(d);
    if (words.empty())
        return;
    SANE_Word low = *std::min_element(words.begin(), words.end());
    api.control_option(h, n, SANE_ACTION_SET_VALUE, &low, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY [--device NAME]... [--no-scan] [--one-byte-limit N] [--chunks N,...]\n",
                argv[0]);
        return 2;
    }
    std::vector<std::string> devices;
    bool scan = true;
    long oneByteLimit = 20000;
    std::vector<int> chunks = {1, 7, 4093, 65537};
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            devices.push_back(argv[++i]);
        else if (strcmp(argv[i], "--no-scan") == 0)
            scan = false;
        else if (strcmp(argv[i], "--one-byte-limit") == 0 && i + 1 < argc)
            oneByteLimit = atol(argv[++i]);
        else if (strcmp(argv[i], "--chunks") == 0 && i + 1 < argc) {
            chunks.clear();
            for (char *p = strtok(argv[++i], ","); p != nullptr; p = strtok(nullptr, ","))
                if (atoi(p) > 0)
                    chunks.push_back(atoi(p));
        }
        else {
            fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    void *lib = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    conformance::Api api{};
    bool bound = bind(lib, "init", api.init) & bind(lib, "exit", api.exit) &
                 bind(lib, "get_devices", api.get_devices) & bind(lib, "open", api.open) &
                 bind(lib, "close", api.close) &
                 bind(lib, "get_option_descriptor", api.get_option_descriptor) &
                 bind(lib, "control_option", api.control_option) &
                 bind(lib, "get_parameters", api.get_parameters) & bind(lib, "start", api.start) &
                 bind(lib, "read", api.read) & bind(lib, "cancel", api.cancel) &
                 bind(lib, "set_io_mode", api.set_io_mode) &
                 bind(lib, "get_select_fd", api.get_select_fd);
    if (!bound) {
        dlclose(lib);
        return 1;
    }

    conformance::Report r;
    r.context = "library";
    SANE_Int version = 0;
    if (api.init(&version, nullptr) != SANE_STATUS_GOOD || SANE_VERSION_MAJOR(version) != 1)
        r.fail("init: version code 0x%08x", version);
    const SANE_Device **list = nullptr;
    SANE_Status st = api.get_devices(&list, SANE_FALSE);
    if (st != SANE_STATUS_GOOD || list == nullptr)
        r.fail("get_devices gives %d", st);
    const bool all = devices.empty();
    for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
        const SANE_Device *d = list[i];
        printf("device %s | %s | %s | %s\n", d->name, d->vendor, d->model, d->type);
        if (d->name == nullptr || d->vendor == nullptr || d->model == nullptr || d->type == nullptr)
            r.fail("device %d has a NULL field", i);
        if (all)
            devices.push_back(d->name);
    }

    int checked = 0;
    for (const std::string &name : devices) {
        r.context = name;
        SANE_Handle h = nullptr;
        st = api.open(name.c_str(), &h);
        if (st != SANE_STATUS_GOOD || h == nullptr) {
            r.fail("open gives %d", st);
            continue;
        }
        ++checked;
        conformance::checkDescriptors(api, h, r);
        conformance::checkInactive(api, h, r);
        conformance::checkSettable(api, h, r);
        conformance::checkStandardNames(api, h, r);
        conformance::checkDescriptors(api, h, r);
        if (scan) {
            setString(api, h, "source", {"Flatbed", "flatbed", "Single Page"});
            setString(api, h, "mode", {"8-bit Grayscale"});
            setString(api, h, "original-size", {"Business Card", "3x5 Photo", "A6", "Letter"});
            setLowestResolution(api, h);
            conformance::checkReads(api, h, r, oneByteLimit, chunks);
        }
        api.close(h);
    }
    api.exit();
    dlclose(lib);

    for (const std::string &f : r.faults)
        printf("FAULT %s\n", f.c_str());
    printf("%d device(s) checked, %zu fault(s)\n", checked, r.faults.size());
    return r.ok() && checked > 0 ? 0 : 1;
}
