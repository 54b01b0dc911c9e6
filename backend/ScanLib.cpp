// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/ScanLib.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/ImagePipeline.h"
#include "backend/ReadPump.h"
#include "backend/command/CProps.h"
#include "backend/image/StandardImagePipeline.h"
#include "backend/command/CResponse.h"
#include "backend/command/CResponseQuor.h"
#include "backend/command/CScanRes.h"
#include "backend/command/CSources.h"
#include "backend/command/ICommand.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneConfReader.h"
#include "backend/transport/Device.h"
#include "backend/transport/ICommunication.h"
#include "backend/transport/IOComm.h"
#include "backend/transport/NetComm.h"
#include "backend/config/OptionKeys.h"

// Log format for the end of a method with its integer result; it is appended to CLOG_PREFIX like
// the other log formats.
#define METHOD_END_INT CLOG_METHOD_END "%d"

namespace {

// Process-wide hooks for transport creation, scanner discovery, pipeline creation and the network
// family query, which the setters below replace. Open and GetScanners read them on each call, so a
// replacement takes effect for sessions opened after it.
ScanLib::TransportFactory s_transportFactory = &Device::CreateInstance;
// The static_cast selects the getScanners form with this exact signature; GetScanners passes the
// loaded SaneConfReader as its void pointer.
ScanLib::ScannerLister s_scannerLister =
    static_cast<int (*)(char ***, int *, void *)>(&Device::getScanners);
ScanLib::PipelineFactory s_pipelineFactory = &CreateStandardImagePipeline;
ScanLib::FamilyQuery s_familyQuery = &Device::queryFamily;
// When non-empty, this replaces the name derived from the library's file name
// (OverrideBackendName).
std::string s_backendNameOverride;

// Configuration file that GetScanners loads when no backend name can be derived.
const char DEFAULT_CONF[] = "/etc/sane.d/Norvale_1_0_0.conf";
const char SYSTEM_CONF_DIR[] = "/etc/sane.d";
// Returned by GetScanners when the backend configuration cannot be loaded.
const int GET_SCANNERS_NO_CONF = 17;

// Log name of an SLStatus. The table is indexed by the status value, so it relies on the SLStatus
// values running from 0 in this order up to SL_STATUS_ACCESS_DENIED.
const char *statusName(int status)
{
    static const char *const names[] = {
        "SL_STATUS_GOOD",        "SL_STATUS_UNSUPPORTED", "SL_STATUS_CANCELLED",
        "SL_STATUS_DEVICE_BUSY", "SL_STATUS_INVAL",       "SL_STATUS_EOF",
        "SL_STATUS_JAMMED",      "SL_STATUS_NO_DOCS",     "SL_STATUS_COVER_OPEN",
        "SL_STATUS_IO_ERROR",    "SL_STATUS_NO_MEM",      "SL_STATUS_ACCESS_DENIED"};
    // Negative or larger values, such as transport codes, get a placeholder instead of reading
    // past the table.
    if (status < 0 || status > SL_STATUS_ACCESS_DENIED)
        return "SL_STATUS_UNKNOWN";
    return names[status];
}

// Logged whenever a read ends because of a cancel (endCancelledRead and answerWithoutReading).
const char kReadCancelledText[] =
    "Scan operation has been explicitly cancelled; AcquireImage() is to stop operation.";

// Anchor for dladdr: any function of this library.
void libraryAnchor() {}

// Backend name from the library's file name: the path piece containing
// "libsane-" (any case), text after its first "-" up to the first ".".
std::string backendNameFromLibrary()
{
    // An override set through OverrideBackendName wins without looking at the loaded library.
    if (!s_backendNameOverride.empty())
        return s_backendNameOverride;
    Dl_info info;
    memset(&info, 0, sizeof(info));
    // dladdr on a function of this library yields the path of the shared object that holds it,
    // whatever the process is called. A failure gives an empty name, which GetBackendName treats
    // as no name.
    if (dladdr(reinterpret_cast<void *>(&libraryAnchor), &info) == 0 || info.dli_fname == nullptr)
        return "";
    std::string path = info.dli_fname;
    size_t start = 0;
    // Walks the path one slash-separated piece at a time; start <= size lets a final piece be
    // examined too. The first piece containing libsane- in any case decides. Example:
    // /usr/lib/sane/libsane-foo.so.1 gives the piece libsane-foo.so.1, a dash at 7 and a dot at
    // 11, so the result is foo.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string piece =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::string lower = piece;
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (lower.find("libsane-") != std::string::npos) {
            // The piece's first dash is taken, not necessarily the one inside libsane-. With no
            // later dot, the name runs to the end of the piece.
            size_t dash = piece.find('-');
            size_t dot = piece.find('.', dash + 1);
            return piece.substr(dash + 1,
                                dot == std::string::npos ? std::string::npos : dot - dash - 1);
        }
        // The last piece was examined without a match, so there is no backend name.
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return "";
}

// Accepts only a non-empty run of letters, digits, underscores and dashes, so the name that
// GetBackendName joins into a path holds no slash or dot.
bool validBackendName(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Factories
// ---------------------------------------------------------------------------

void ScanLib::BeginBackend()
{
    // Takes the network transport's hold on the curl library. EndBackend first makes the network
    // transport forget its learned addresses, then releases curl.
    NetComm::AcquireCurl();
}

void ScanLib::EndBackend()
{
    NetComm::ForgetAddresses();
    NetComm::ReleaseCurl();
}

void ScanLib::SetTransportFactory(TransportFactory factory)
{
    s_transportFactory = factory;
}
void ScanLib::SetScannerLister(ScannerLister lister)
{
    s_scannerLister = lister;
}
void ScanLib::SetPipelineFactory(PipelineFactory factory)
{
    s_pipelineFactory = factory;
}
void ScanLib::SetFamilyQuery(FamilyQuery query)
{
    // A null query restores the device's own family query, so s_familyQuery is never null. The
    // other hooks may be set to null, and each of their users checks for that.
    s_familyQuery = query != nullptr ? query : &Device::queryFamily;
}
ScanLib::TransportFactory ScanLib::GetTransportFactory()
{
    return s_transportFactory;
}
ScanLib::ScannerLister ScanLib::GetScannerLister()
{
    return s_scannerLister;
}
ScanLib::PipelineFactory ScanLib::GetPipelineFactory()
{
    return s_pipelineFactory;
}

// A null name clears the override, so the name comes from the library file again.
void ScanLib::OverrideBackendName(const char *name)
{
    s_backendNameOverride = name != nullptr ? name : "";
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

ScanLib::ScanLib()
    : m_opStatus(0), m_scanInProgress(0), m_cancelRequested(0), m_jobBroken(0), m_readCancelled(0),
      m_cancelAsked(0), m_calls(0), m_ipFirst(0), m_stopCancelThread(false), m_cancelPosted(0),
      m_cancelHandled(0)
{
    // The semaphore starts at zero so the cancel thread sleeps until CancelFromFrontEnd posts. It
    // must exist before the thread starts waiting on it.
    sem_init(&m_cancelWake, 0, 0);
    // Each session has its own thread that carries out cancels arriving outside any call
    // (cancelThreadLoop), because the signal-handler path may only post.
    m_cancelThread = std::thread(&ScanLib::cancelThreadLoop, this);
}

ScanLib::~ScanLib()
{
    // Shutdown order: the cancel thread is told to stop, woken, and joined before its semaphore is
    // destroyed. The read pump goes before the parts its thread reads through, and the option
    // store goes last, after the parts that were given it.
    m_stopCancelThread.store(true);
    sem_post(&m_cancelWake);
    m_cancelThread.join();
    sem_destroy(&m_cancelWake);
    m_pump.reset();  // its thread reads through the parts
    // The transport and command objects are unhooked and freed while the store they point at still
    // exists.
    releaseParts();
    m_store.reset();
}

// Unhooks the command object and the store from the transport before freeing them, so the
// transport never keeps a freed command. The option store is kept here, and m_demon is pointed at
// nothing.
void ScanLib::releaseParts()
{
    if (m_comm != nullptr) {
        m_comm->setCommand(nullptr);
        // The transport keeps the model but is given no store.
        m_comm->setModel(m_model, nullptr);
    }
    // The transport goes first, then the command object it pointed at, then the pipeline and the
    // backend configuration.
    m_comm.reset();
    m_command.reset();
    m_pipeline.reset();
    m_conf.reset();
    m_demon.init(nullptr, nullptr);
}

// Takes ownership of the transport. Passing the pointer already held is ignored, since reset would
// otherwise free the object being installed.
void ScanLib::SetIO(ICommunication *transport)
{
    if (transport == m_comm.get())
        return;
    m_comm.reset(transport);
    // A new transport watches this session's cancel flag and gets the model, store and command
    // already set, so parts may be installed in any order.
    watchTransport();
    if (m_comm != nullptr) {
        m_comm->setModel(m_model, m_store.get());
        if (m_command != nullptr)
            m_comm->setCommand(m_command.get());
    }
}

// Ownership moves to the session. The transport is pointed at the new command before reset frees
// the old one, so it never holds a freed command.
void ScanLib::SetComm(ICommand *command)
{
    if (command == m_command.get())
        return;
    if (m_comm != nullptr)
        m_comm->setCommand(command);
    m_command.reset(command);
}

// The command object learns the new store before the old store is freed. The model is then rebuilt
// from the new store's feature data (ReadModel) and registered with the store.
void ScanLib::SetConfigReader(ConfigReader *store)
{
    if (store == m_store.get())
        return;
    if (m_command != nullptr && store != nullptr)
        m_command->setConfigReader(store);
    m_store.reset(store);
    ReadModel();
    if (m_store != nullptr)
        m_store->setModel(&m_model);
}

// Rebuilds the model from the store, keeping the USB flag across the rebuild and passing the
// current Quor generation in. The transport then gets the new model.
void ScanLib::ReadModel()
{
    if (m_store != nullptr) {
        const bool usb = m_model.usb();
        m_model = ScannerModel::fromFeatureFile(*m_store, m_model.isQuor());
        m_model.setUsb(usb);
    }
    if (m_comm != nullptr)
        m_comm->setModel(m_model, m_store.get());
}

// Same ownership rule as SetIO: passing the pointer already held is ignored.
void ScanLib::SetPipeline(ImagePipeline *pipeline)
{
    if (pipeline == m_pipeline.get())
        return;
    m_pipeline.reset(pipeline);
}

// Switches the generation between Quor and classic and passes it on: to the transport through the
// model, and to the command object as 1 or 0.
void ScanLib::SetQuorFlag(bool flag)
{
    log_debug(CLOG_PREFIX "Setting Quor Flag %d", CLOG_ARGS, flag ? 1 : 0);
    m_model.setGeneration(flag ? ScannerGeneration::QUOR : ScannerGeneration::CLASSIC);
    const int quor = flag ? 1 : 0;
    if (m_comm != nullptr)
        m_comm->setModel(m_model, m_store.get());
    if (m_command != nullptr)
        m_command->SetQuorFlag(quor);
}

// Returns a response parser matching the generation; the caller owns it. Each command below is
// sent with a fresh one.
CResponseBase *ScanLib::newResponse()
{
    if (m_model.isQuor())
        return new CResponseQuor();
    return new CResponse();
}

// ---------------------------------------------------------------------------
// Option store access
// ---------------------------------------------------------------------------

int ScanLib::GetIntValue(const char *key)
{
    // Every store accessor answers a neutral value (0, 0.0 or null) while no store is loaded, that
    // is, before a feature file has been installed.
    return m_store != nullptr ? m_store->GetIntOption(key) : 0;
}

int ScanLib::SetIntValue(const char *key, int value)
{
    return m_store != nullptr ? m_store->SetIntOption(key, value) : 0;
}

double ScanLib::GetDoubleValue(const char *key)
{
    return m_store != nullptr ? m_store->GetDoubleOption(key) : 0.0;
}

int ScanLib::SetDoubleValue(const char *key, double value)
{
    return m_store != nullptr ? m_store->SetDoubleOption(key, value) : 0;
}

const char *ScanLib::GetStringValue(const char *key)
{
    return m_store != nullptr ? m_store->GetStringOption(key) : nullptr;
}

int ScanLib::SetStringValue(const char *key, const char *value)
{
    return m_store != nullptr ? m_store->SetStringOption(key, value) : 0;
}

int ScanLib::GetIntListValue(const char *key, std::map<std::string, int> &out)
{
    return m_store != nullptr ? m_store->GetIntListOption(key, out) : 0;
}

int ScanLib::SetIntListValue(const char *key, const std::map<std::string, int> &list)
{
    return m_store != nullptr ? m_store->SetIntListOption(key, list) : 0;
}

int ScanLib::GetDoubleListValue(const char *key, std::map<std::string, double> &out)
{
    return m_store != nullptr ? m_store->GetDoubleListOption(key, out) : 0;
}

int ScanLib::SetDoubleListValue(const char *key, const std::map<std::string, double> &list)
{
    return m_store != nullptr ? m_store->SetDoubleListOption(key, list) : 0;
}

int ScanLib::GetStringListValue(const char *key, std::map<std::string, std::string> &out)
{
    return m_store != nullptr ? m_store->GetStringListOption(key, out) : 0;
}

int ScanLib::SetStringListValue(const char *key, const std::map<std::string, std::string> &list)
{
    return m_store != nullptr ? m_store->SetStringListOption(key, list) : 0;
}

// Untyped list pointer exactly as the store returns it; null without a store.
void *ScanLib::GetListValue(const char *name)
{
    return m_store != nullptr ? m_store->GetListOptions(name) : nullptr;
}

// ---------------------------------------------------------------------------
// Configuration and discovery
// ---------------------------------------------------------------------------

void ScanLib::GetBackendName(char *buf, int size)
{
    // Writes the path of the backend's configuration file into buf, or leaves buf empty when there
    // is no name from the library, the name holds other characters, or the path does not fit in
    // size with its terminator.
    if (buf == nullptr || size <= 0)
        return;
    // Cleared first, so every early return leaves the empty string the callers test for.
    buf[0] = '\0';
    std::string name = backendNameFromLibrary();
    if (!validBackendName(name))
        return;
    std::string file = name + ".conf";

    // SANE_CONFIG_DIR (colon-separated) first, then the system directory.
    std::vector<std::string> dirs;
    // Each non-empty piece of SANE_CONFIG_DIR is a directory to try, in order. Empty pieces, as in
    // a::b or after a trailing colon, are skipped.
    const char *env = getenv("SANE_CONFIG_DIR");
    if (env != nullptr) {
        std::string list = env;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            std::string dir =
                list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!dir.empty())
                dirs.push_back(dir);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (const std::string &dir : dirs) {
        std::string path = dir + "/" + file;
        // A directory wins only if its file is readable and the path fits. path.size() < size
        // leaves room for the terminator that memcpy copies with it.
        if (static_cast<int>(path.size()) < size && access(path.c_str(), R_OK) == 0) {
            memcpy(buf, path.c_str(), path.size() + 1);
            return;
        }
    }
    // The system directory is used without checking that the file exists, so a missing file shows
    // up later as a failed LoadConf.
    std::string path = std::string(SYSTEM_CONF_DIR) + "/" + file;
    if (static_cast<int>(path.size()) < size)
        memcpy(buf, path.c_str(), path.size() + 1);
}

// Loads the backend configuration, falling back to DEFAULT_CONF when no name could be derived, and
// hands it to the scanner lister. The lister fills list and count, and its result is returned
// unchanged.
int ScanLib::GetScanners(char ***list, int *count)
{
    CLogger log;
    log.log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    SaneConfReader conf;
    char name[128];
    GetBackendName(name, sizeof(name));
    if (name[0] == '\0')
        snprintf(name, sizeof(name), "%s", DEFAULT_CONF);
    log.log_debug(CLOG_PREFIX "configuration file: %s", CLOG_ARGS, name);
    // LoadConf reports success as 1.
    if (conf.LoadConf(name) != 1) {
        log.log_debug(CLOG_PREFIX "unable to load %s", CLOG_ARGS, name);
        log.log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, GET_SCANNERS_NO_CONF);
        return GET_SCANNERS_NO_CONF;
    }
    // Without a lister the result is 1, and list and count are left untouched.
    if (s_scannerLister == nullptr) {
        log.log_debug(CLOG_PREFIX "no scanner discovery available", CLOG_ARGS);
        log.log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, 1);
        return 1;
    }
    int ret = s_scannerLister(list, count, &conf);
    log.log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, ret);
    return ret;
}

// Turns a transport result into an SLStatus according to the step that produced it, because one
// code means different things in different steps. In a command only TR_SUCCESS is good; in a start
// or a read any result not listed counts as good.
int statusOfTransport(int result, TransportStep step)
{
    // A negative result is a failure of the USB library passed up, in any
    // step (scan-record statuses and the transport's own results are never
    // negative): never a page going on.
    if (result < 0)
        return SL_STATUS_IO_ERROR;
    switch (step) {
    case TransportStep::Command:
        if (result == TR_SUCCESS)
            return SL_STATUS_GOOD;
        return result == TR_NO_MEMORY ? SL_STATUS_NO_MEM : SL_STATUS_IO_ERROR;
    // In the start step TR_OPEN_FAILED becomes a cancel rather than an I/O error, and any result
    // not listed lets the start go on.
    case TransportStep::Start:
        switch (result) {
        case TR_OPEN_FAILED: return SL_STATUS_CANCELLED;
        case TR_READ_ERROR: return SL_STATUS_IO_ERROR;
        case TR_NO_MEMORY: return SL_STATUS_NO_MEM;
        case TR_NO_DOCS: return SL_STATUS_NO_DOCS;
        default: return SL_STATUS_GOOD;
        }
    // In the read step any result not listed is good, so readDirect processes the band and reads
    // on. Only TR_NO_MORE_DATA ends the page as EOF.
    case TransportStep::Read:
        switch (result) {
        case TR_NO_MORE_DATA: return SL_STATUS_EOF;
        // A missing argument is reported as a memory failure, the same as TR_NO_MEMORY.
        case TR_MISSING_ARGUMENT:
        case TR_NO_MEMORY: return SL_STATUS_NO_MEM;
        case 3:    // scan record: the scan was aborted
        case 4:    // the device is gone
        case 5:    // scan record: paper jam
        case 144:  // scan record: the scan was aborted
            return SL_STATUS_CANCELLED;
        case TR_READ_ERROR: return SL_STATUS_IO_ERROR;
        default: return SL_STATUS_GOOD;
        }
    }
    // Reached only for a step value outside the enumeration.
    return SL_STATUS_IO_ERROR;
}

// Accepts a non-empty name made of ASCII letters, digits and underscores. Bytes of 128 and above
// pass unchecked, so names in a multi-byte encoding are accepted. Example: scan_1 passes, while
// scan 1 and an empty name fail.
bool ScanLib::isValidName(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        if (*p >= 128 || isalnum(*p) || *p == '_')
            continue;
        return false;
    }
    return true;
}

// Asks the family query for the family ID and device name at address. It uses the session's
// configuration, or one loaded just for this call when none is held. Returns -1 without a
// transport or when the configuration cannot be loaded.
int ScanLib::queryFamilyIdAndName(const std::string &address, std::string &name)
{
    if (m_comm == nullptr)
        return -1;
    SaneConfReader loaded;
    const SaneConfReader *conf = m_conf.get();
    if (conf == nullptr) {
        char path[128];
        GetBackendName(path, sizeof(path));
        if (loaded.LoadConf(path) != 1)
            return -1;
        conf = &loaded;
    }
    const std::string manufacturer = conf->GetManufacturer();
    const int oem = conf->GetOemByte();
    log_debug(CLOG_PREFIX "Getting FamilyID n Devname for ip=%s.mfg=%s and oembyte=%d", CLOG_ARGS,
              address.c_str(), manufacturer.c_str(), oem);
    // The query fills name, and its result is returned unchanged.
    return s_familyQuery(address, manufacturer, name, oem, conf);
}

// ---------------------------------------------------------------------------
// Open
// ---------------------------------------------------------------------------

bool ScanLib::cancelled(bool closeDevice)
{
    // True only while m_opStatus holds a cancel. The open and start steps check it between device
    // commands, so a cancel stops the sequence at the next step and closes the device when asked
    // to.
    if (m_opStatus != SL_STATUS_CANCELLED)
        return false;
    log_debug(CLOG_PREFIX "Scan operation has been cancelled; not proceeding with normal "
                          "operation flow...",
              CLOG_ARGS);
    if (closeDevice && m_comm != nullptr)
        m_comm->closeDevice();
    return true;
}

// Runs the open steps in order and returns the status of the first step that does not answer good.
// Steps that fail after the device is reached close it themselves before returning.
int ScanLib::Open(const char *name)
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    log_debug(CLOG_PREFIX "device name: %s", CLOG_ARGS, name != nullptr ? name : "");
    // Clears the run state and frees the parts of any device opened before, so Open may be called
    // again on the same session.
    resetForOpen();

    typedef int (ScanLib::*OpenStep)(OpenState &);
    // The order carries the dependencies. The configuration maps the vid/pid found by
    // connectDevice to a feature file; the feature file gives the model the command parts are
    // built from; and reading the properties needs the command parts to talk to the scanner.
    static const OpenStep steps[] = {&ScanLib::loadBackendConf,  &ScanLib::connectDevice,
                                     &ScanLib::loadFeatureFile,  &ScanLib::createCommandParts,
                                     &ScanLib::clearPendingData, &ScanLib::wakeScanner,
                                     &ScanLib::loadProperties,   &ScanLib::finishOpen};
    // vid and pid start at 0xFFFF; a network device keeps these values for the feature-file
    // lookup.
    OpenState open = {name, false, 0xFFFF, 0xFFFF, std::string()};
    for (OpenStep step : steps) {
        const int status = (this->*step)(open);
        if (status != SL_STATUS_GOOD) {
            log_debug(CLOG_PREFIX "%s %d", CLOG_ARGS, statusName(status), status);
            log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, status);
            return status;
        }
    }
    log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, SL_STATUS_GOOD);
    return SL_STATUS_GOOD;
}

void ScanLib::resetForOpen()
{
    // Status, scan-in-progress and broken-job flags go back to zero, so state from an earlier scan
    // does not reach the new open.
    m_opStatus = 0;
    m_scanInProgress = 0;
    m_jobBroken = 0;

    // A session may be opened again (network address change): the parts of
    // the earlier device go first; the option store stays until a new one
    // has been loaded.
    if (m_comm != nullptr)
        m_comm->closeDevice();
    releaseParts();
}

// Loads the backend configuration into m_conf, which later steps keep using for the feature file
// and the family query. An unreadable file makes the device unsupported.
int ScanLib::loadBackendConf(OpenState &)
{
    char confPath[128];
    GetBackendName(confPath, sizeof(confPath));
    m_conf.reset(new SaneConfReader());
    if (m_conf->LoadConf(confPath) != 1)
        return SL_STATUS_UNSUPPORTED;
    if (cancelled(false))
        return SL_STATUS_CANCELLED;
    return SL_STATUS_GOOD;
}

// The transport factory picks a transport for the name and reports through identity whether it is
// USB and its address, family ID or USB ids. No factory, no name or no transport all read as a
// busy device.
int ScanLib::connectDevice(OpenState &open)
{
    TransportIdentity identity;
    m_comm.reset(s_transportFactory != nullptr && open.name != nullptr
                     ? s_transportFactory(open.name, m_conf.get(), &identity)
                     : nullptr);
    if (m_comm == nullptr)
        return SL_STATUS_DEVICE_BUSY;
    watchTransport();

    open.usb = identity.usb;
    // A network device's generation is set from the family ID it announced, when one is known
    // (negative means none), and its address is kept for finishOpen. A USB device is opened here,
    // and its ids are kept for the feature-file lookup.
    if (!open.usb) {
        if (identity.familyId >= 0)
            m_model.setGeneration(ScannerModel::isQuorFamily(identity.familyId)
                                      ? ScannerGeneration::QUOR
                                      : ScannerGeneration::CLASSIC);
        open.address = identity.address;
    } else {
        if (m_comm->openDevice() == TR_OPEN_FAILED)
            return SL_STATUS_DEVICE_BUSY;
        open.vid = identity.vid;
        open.pid = identity.pid;
    }
    log_debug(CLOG_PREFIX "vid is %X, pid is %X", CLOG_ARGS, open.vid, open.pid);
    // true: a cancel here closes the device that was just reached.
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    return SL_STATUS_GOOD;
}

// The feature file that the configuration names for this vid/pid becomes the option store. Without
// it the device is closed and reported unsupported.
int ScanLib::loadFeatureFile(OpenState &open)
{
    const char *feature = m_conf->GetFeatureFile(open.vid, open.pid);
    std::unique_ptr<FlatFileReader> store(new FlatFileReader());
    if (feature == nullptr || store->LoadConfig(feature) != 1) {
        store.reset();
        m_comm->closeDevice();
        return SL_STATUS_UNSUPPORTED;
    }
    // The store is installed only once it has loaded, so a failure leaves the earlier store in
    // place.
    m_store = std::move(store);
    m_store->setModel(&m_model);

    // The generation: a USB scanner's comes from its usb line, a network
    // scanner's from the family ID it announced (connectDevice).
    const bool quor = open.usb ? m_conf->GetQuorDevice(open.vid, open.pid) != 0 : m_model.isQuor();
    // fromFeatureFile replaces the whole model, so the USB flag is set again after it.
    m_model = ScannerModel::fromFeatureFile(*m_store, quor);
    m_model.setUsb(open.usb);
    // A USB model that leaves data pending has it read away here.
    m_comm->setModel(m_model, m_store.get());
    return SL_STATUS_GOOD;
}

// Builds the image pipeline and a command object for the model's command set, transport kind and
// box kind. It then points the command object at the store and the transport at the command
// object.
int ScanLib::createCommandParts(OpenState &)
{
    m_pipeline.reset(s_pipelineFactory != nullptr ? s_pipelineFactory() : nullptr);
    if (m_pipeline == nullptr) {
        log_debug(CLOG_PREFIX "image pipeline not available", CLOG_ARGS);
        m_comm->closeDevice();
        return SL_STATUS_UNSUPPORTED;
    }
    m_command.reset(ICommand::createCmdInstance(m_model.commandSet(), m_model.usb() ? 1 : 0,
                                                m_model.boxKind()));
    if (m_command == nullptr) {
        m_comm->closeDevice();
        return SL_STATUS_NO_MEM;
    }
    m_command->setConfigReader(m_store.get());
    m_command->setNpa(m_model.npaFraming() ? 1 : 0);
    m_command->SetQuorFlag(m_model.isQuor() ? 1 : 0);
    // A result of 2 from setCommand is only logged, and opening goes on.
    if (m_comm->setCommand(m_command.get()) == 2)
        log_debug(CLOG_PREFIX "unable to set command object", CLOG_ARGS);
    return SL_STATUS_GOOD;
}

// On models that leave data pending and also lock the scanner, an unlock is sent once the
// transport has read the pending data away.
int ScanLib::clearPendingData(OpenState &)
{
    if (m_model.consumesPendingData()) {
        // The transport read the pending data away when it got the model.
        log_debug(CLOG_PREFIX "consume flag: %d", CLOG_ARGS, 1);
        if (m_model.locksScanner()) {
            log_debug(CLOG_PREFIX "sending unlock...", CLOG_ARGS);
            Unlock();
            log_debug(CLOG_PREFIX "done sending unlock", CLOG_ARGS);
        }
    }
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    return SL_STATUS_GOOD;
}

// Sends the wake command only to classic, command-driven scanners whose model has one; Quor and
// command-less models skip it. A non-zero transport result closes the device and fails the open
// with an I/O error.
int ScanLib::wakeScanner(OpenState &)
{
    std::unique_ptr<CResponseBase> response(newResponse());
    int wake = 0;
    if (m_model.hasWakeCommand()) {
        log_debug(CLOG_PREFIX "Attempting to wake scanner...", CLOG_ARGS);
        if (!m_model.isQuor() && m_model.drivenByCommands())
            wake = m_comm->writeCommand(CMD_WAKE, response.get());
    } else {
        log_debug(CLOG_PREFIX "Wake up will not be sent since scanner does not support it",
                  CLOG_ARGS);
    }
    response.reset();
    if (wake != 0) {
        log_debug(CLOG_PREFIX "unable to wake scanner", CLOG_ARGS);
        m_comm->closeDevice();
        return SL_STATUS_IO_ERROR;
    }
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    return SL_STATUS_GOOD;
}

// Quor scanners read their properties from one document and can fail the open. Classic scanners
// fall back to built-in defaults when a reply is missing, so only the Quor path returns an error.
// Either way, the model's limits are then read back from the store.
int ScanLib::loadProperties(OpenState &)
{
    log_debug(CLOG_PREFIX "loading device properties", CLOG_ARGS);
    if (m_model.isQuor()) {
        log_debug(CLOG_PREFIX "Going for QUOR", CLOG_ARGS);
        int ret = LoadScanDevicePropertiesQuor();
        if (ret != 0) {
            m_comm->closeDevice();
            // A transport code is no SANE status; report it as an I/O error.
            return ret > 0 && ret <= SL_STATUS_ACCESS_DENIED ? ret : SL_STATUS_IO_ERROR;
        }
    } else {
        LoadScanDeviceProperties();
        LoadScanSizes();
    }
    m_model.readLimits(*m_store);
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    return SL_STATUS_GOOD;
}

// Final wiring once the store holds the device's properties. The command object and pipeline learn
// the store, at least one resolution must exist, a network address is stored, and m_demon starts
// for command-driven models that lock the scanner.
int ScanLib::finishOpen(OpenState &open)
{
    m_command->setConfigReader(m_store.get());
    m_comm->setCommand(m_command.get());
    m_pipeline->SetUp(m_store.get());

    int resolutions = GetIntValue(key::RESOLUTIONS);
    log_debug(CLOG_PREFIX "number of resolutions found %d:", CLOG_ARGS, resolutions);
    // A zero or negative resolution count from the store closes the device and fails the open as a
    // busy device.
    if (resolutions <= 0) {
        log_debug(CLOG_PREFIX "1 or less than 1 resolutions found.", CLOG_ARGS);
        m_comm->closeDevice();
        return SL_STATUS_DEVICE_BUSY;
    }
    if (!open.usb) {
        if (open.address.empty()) {
            log_debug(CLOG_PREFIX "empty ip address", CLOG_ARGS);
        } else {
            log_debug(CLOG_PREFIX "setting ip address to [%s]", CLOG_ARGS, open.address.c_str());
            SetStringValue(key::IPADDRESS, open.address.c_str());
        }
    }
    if (m_model.locksScanner() && m_model.drivenByCommands()) {
        m_demon.init(m_comm.get(), m_store.get());
        m_demon.start();
    }
    return SL_STATUS_GOOD;
}

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------

int ScanLib::MapToSLSTATUS(int deviceStatus, int commandId)
{
    log_debug(CLOG_PREFIX "command: %d; code: %d;", CLOG_ARGS, commandId, deviceStatus);
    // Turns a scanner reply status into an SLStatus; codes not listed count as good. 136 depends
    // on the command: invalid for a start, busy for a lock, good for any other. Example: 131 gives
    // SL_STATUS_DEVICE_BUSY whatever the command.
    switch (deviceStatus) {
    case 129: return SL_STATUS_INVAL;
    case 130:
    case 131: return SL_STATUS_DEVICE_BUSY;
    case 132:
    case 133:
    case 134: return SL_STATUS_IO_ERROR;
    case 136:
        if (commandId == CMD_START)
            return SL_STATUS_INVAL;
        if (commandId == CMD_LOCK)
            return SL_STATUS_DEVICE_BUSY;
        return SL_STATUS_GOOD;
    case 137: return SL_STATUS_NO_MEM;
    default: return SL_STATUS_GOOD;
    }
}

// Builds the settings handed to the image stages: a copy of the scan's settings, with a network
// page's geometry replaced by the page the transport last read, or by zeros while it has none.
ScanSettings ScanLib::imageSettings()
{
    ScanSettings scan = m_settings;
    if (!scan.usb) {
        // A network page has the size the scanner gave it, as the transport
        // read it.
        const std::optional<NetPageResult> page = NetPage();
        scan.geometry.pixelsPerLine = page ? page->pixelsPerLine : 0;
        scan.geometry.lines = page ? page->lines : 0;
        scan.geometry.bytesPerLine = page ? page->bytesPerLine : 0;
    }
    return scan;
}

// The transport's last network page; nullopt without a transport or a page.
std::optional<NetPageResult> ScanLib::NetPage() const
{
    return m_comm != nullptr ? m_comm->lastPage() : std::nullopt;
}

// Panel settings as the command object hands them over; nullopt without a command object.
std::optional<PanelSettings> ScanLib::TakePanelSettings()
{
    return m_command != nullptr ? m_command->takePanelSettings() : std::nullopt;
}

// Starts a scan with settings. The last page's pump stops, reads go back to blocking, and a cancel
// left over from the last scan is carried out before startSteps runs. A cancel that arrives while
// starting turns any failure into SL_STATUS_CANCELLED.
int ScanLib::Start(const ScanSettings &settings)
{
    // CallGuard counts this call in m_calls, so RequestCancel knows a call is running and leaves
    // the cancel for this call rather than waking the cancel thread.
    CallGuard call(m_calls);
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    StopReadPump();
    m_settings = settings;
    // A new start clears the cancelled-read state, so reads stop reporting the last cancel.
    m_readCancelled = 0;
    // Every scan starts with blocking reads; the front end may switch after
    // the start. A page the front end left unread is no longer read behind
    // the commands of this start.
    if (m_comm != nullptr)
        m_comm->cancel(false);
    if (takeCancelRequest() && scanToStop()) {
        // A cancel of the last scan that no read has carried out yet.
        log_debug(CLOG_PREFIX "ending the cancelled scan before a new one", CLOG_ARGS);
        AbortScanOperation();
    }
    int status = startSteps();
    if (status != SL_STATUS_GOOD && takeCancelRequest()) {
        // Asked to stop while starting: whatever failed, the scan was
        // cancelled; the scanner is released before the result.
        log_debug(CLOG_PREFIX "Scan operation has been cancelled while starting", CLOG_ARGS);
        if (status != SL_STATUS_CANCELLED) {
            // A command may have gone without its reply: the scanner gets
            // the abort and unlock whatever step it reached.
            m_jobBroken = 1;
            endCancelledScan();
        }
        status = SL_STATUS_CANCELLED;
    }
    if (status != SL_STATUS_GOOD)
        log_debug(CLOG_PREFIX "%s %d", CLOG_ARGS, statusName(status), status);
    log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, status);
    return status;
}

// Checks the job names and parts, then passes the address and settings to the command object and
// transport. It opens the device and starts the transport and scanner in the order the model
// needs, then tells the pipeline the scan has begun.
int ScanLib::startSteps()
{
    int status = checkJobNames();
    if (status != SL_STATUS_GOOD)
        return status;
    if (m_comm == nullptr || m_command == nullptr || m_store == nullptr || m_pipeline == nullptr)
        return SL_STATUS_IO_ERROR;

    const char *address = GetStringValue(key::IPADDRESS);
    m_settings.address = address != nullptr ? address : "";
    if (m_cancelRequested == 1)
        m_opStatus = 0;
    m_command->setConfigReader(m_store.get());
    m_command->setSettings(m_settings);
    m_comm->setCommand(m_command.get());
    // false: nothing has been opened yet that would need closing.
    if (cancelled(false))
        return SL_STATUS_CANCELLED;

    // bypass: the transport already holds pages, so this start sends no command to the scanner.
    bool bypass = false;
    status = openForScan(bypass);
    if (status != SL_STATUS_GOOD)
        return status;
    // A network scan runs in the transport's start, before the image stages
    // learn its page's size; a USB transport begins reading its page once
    // the scanner has accepted the start command.
    const bool startAfterCommands = !bypass && m_model.drivenByCommands();
    if (!startAfterCommands) {
        status = startTransport();
        if (status != SL_STATUS_GOOD)
            return status;
    }
    // With cached pages, the wake, settings check, lock and start commands are all skipped.
    if (!bypass) {
        status = startOnScanner();
        if (status != SL_STATUS_GOOD)
            return status;
    }

    // From here the scan counts as running. The status returns to zero so reads proceed, and the
    // pipeline begins with imageSettings, which for a network scan already includes the page the
    // transport has just made.
    m_opStatus = 0;
    m_scanInProgress = 1;
    m_jobBroken = 0;
    m_pipeline->BeginScan(m_store.get(), imageSettings());
    m_command->setConfigReader(m_store.get());
    m_comm->setCommand(m_command.get());

    if (startAfterCommands) {
        status = startTransport();
        if (status != SL_STATUS_GOOD)
            return status;
    }
    // A cancel that came during the later transport start ends the scan here rather than at the
    // first read.
    if (takeCancelRequest()) {
        log_debug(CLOG_PREFIX "Scan operation has been cancelled while starting", CLOG_ARGS);
        endCancelledScan();
        return SL_STATUS_CANCELLED;
    }
    log_debug(CLOG_PREFIX "All is well ret = %d", CLOG_ARGS, SL_STATUS_GOOD);
    return SL_STATUS_GOOD;
}

void ScanLib::trimLetterWidth()
{
    // A full Letter width is scanned 215 mm wide at 300 dpi and more (USB).
    if (m_comm == nullptr || !m_model.drivenByCommands() || m_settings.dpi < 300 ||
        m_settings.area.brx != 216.0)
        return;
    log_debug(CLOG_PREFIX "Setting Brx to 215.", CLOG_ARGS);
    // The USB geometry is recomputed from the narrower area with the box's width limits, and the
    // command object gets the changed settings. openForScan calls this only when there are no
    // cached pages.
    m_settings.area.brx = 215.0;
    const GeometryLimits limits{m_model.boxKind() == 1, GetDoubleValue(key::FLATBEDWIDTHLIMIT),
                                GetDoubleValue(key::ADFWIDTHLIMIT)};
    if (m_settings.usb)
        m_settings.geometry = usbGeometry(m_settings.area, m_settings.dpi, m_settings.colorDepth,
                                          m_settings.source, limits);
    if (m_command != nullptr)
        m_command->setSettings(m_settings);
}

// Both the profile name and the user name must pass isValidName before any device traffic, so an
// empty name fails the start too.
int ScanLib::checkJobNames()
{
    if (!isValidName(m_settings.profileName.c_str())) {
        log_debug(CLOG_PREFIX "invalid profile name", CLOG_ARGS);
        return SL_STATUS_INVAL;
    }
    if (!isValidName(m_settings.userName.c_str())) {
        log_debug(CLOG_PREFIX "invalid user name", CLOG_ARGS);
        return SL_STATUS_INVAL;
    }
    return SL_STATUS_GOOD;
}

// Opens the device for the scan. A failed open becomes a cancel through statusOfTransport, cached
// pages set bypass, and any other result trims the Letter width and lets the start go on.
int ScanLib::openForScan(bool &bypass)
{
    const int open = m_comm->openDevice();
    if (open == TR_OPEN_FAILED)
        return statusOfTransport(open, TransportStep::Start);
    if (open == TR_CACHED_PAGES) {
        log_debug(CLOG_PREFIX "Bypassing device communication activities...", CLOG_ARGS);
        bypass = true;
    } else {
        trimLetterWidth();
    }
    return SL_STATUS_GOOD;
}

int ScanLib::startTransport()
{
    // The transport keeps the scan's settings; the network job runs here.
    // TR_OPEN_FAILED: the scan tool did not run; TR_READ_ERROR: a network
    // page file the scan cannot have made, or a USB page that cannot be
    // read.
    const int started = m_comm->start(m_settings);
    if (started == TR_NO_DOCS)
        log_debug(CLOG_PREFIX "No document(s) found on the ADF.", CLOG_ARGS);
    // TR_NO_DOCS becomes SL_STATUS_NO_DOCS; results outside the start table count as good.
    return statusOfTransport(started, TransportStep::Start);
}

// The device side of a start: the per-scan wake and the settings and status check, then, for
// command-driven models, the lock (where the model locks) and the start command. A cancel is
// checked between the steps.
int ScanLib::startOnScanner()
{
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    int status = wakeScanner();
    if (status != SL_STATUS_GOOD)
        return status;
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    status = CheckScanSettings();
    if (status != SL_STATUS_GOOD) {
        log_debug(CLOG_PREFIX "CheckScanSettings ret = %d", CLOG_ARGS, status);
        return status;
    }
    if (cancelled(true))
        return SL_STATUS_CANCELLED;
    if (!m_model.drivenByCommands()) {
        // The scan tool ran the network scan at the transport's start.
        return SL_STATUS_GOOD;
    }
    if (m_model.locksScanner()) {
        status = lockScanner();
        if (status != SL_STATUS_GOOD)
            return status;
    }
    return startScan();
}

int ScanLib::wakeScanner()
{
    // Of the sets with a wake command only 402 needs it again for each scan.
    if (m_model.commandSet() != 402 || m_model.isQuor() || !m_model.drivenByCommands())
        return SL_STATUS_GOOD;
    CResponse wake;
    // A failed wake is mapped through the command table: TR_NO_MEMORY becomes no memory, and any
    // other failure an I/O error.
    const int woken = m_comm->writeCommand(CMD_WAKE, &wake);
    if (woken != 0) {
        log_debug(CLOG_PREFIX "unable to wake scanner", CLOG_ARGS);
        return statusOfTransport(woken, TransportStep::Command);
    }
    return SL_STATUS_GOOD;
}

// Sends the lock command and checks the scanner's reply status. A cancel seen after a good lock
// aborts the scan, which also unlocks where the model locks, and reports the cancel.
int ScanLib::lockScanner()
{
    log_debug(CLOG_PREFIX "Attempting to LOCK scanner...", CLOG_ARGS);
    std::unique_ptr<CResponseBase> lock(newResponse());
    int ret = m_comm->writeCommand(CMD_LOCK, lock.get());
    if (ret != 0) {
        log_debug(CLOG_PREFIX "WriteCmd Lock failed ret = %d", CLOG_ARGS, ret);
        return statusOfTransport(ret, TransportStep::Command);
    }
    log_debug(CLOG_PREFIX "Checking scanner reply of LOCK scanner command...", CLOG_ARGS);
    // The transport may succeed while the scanner refuses. The reply's status is mapped with the
    // lock's own rules, so 136 reads as busy.
    int status = MapToSLSTATUS(lock->getStatus(), CMD_LOCK);
    if (status != SL_STATUS_GOOD) {
        log_debug(CLOG_PREFIX "Lock failed ret = %d", CLOG_ARGS, status);
        return status;
    }
    if (m_opStatus == SL_STATUS_CANCELLED || takeCancelRequest()) {
        AbortScanOperation();
        return SL_STATUS_CANCELLED;
    }
    return SL_STATUS_GOOD;
}

// Sends the start command. If the reply refuses it, the scan is aborted, which sends the unlock
// where the model locks, and the mapped status is returned.
int ScanLib::startScan()
{
    std::unique_ptr<CResponseBase> start(newResponse());
    int ret = m_comm->writeCommand(CMD_START, start.get());
    if (ret != 0) {
        log_debug(CLOG_PREFIX "WriteCmd Start failed ret = %d", CLOG_ARGS, ret);
        return statusOfTransport(ret, TransportStep::Command);
    }
    // Here 136 maps to SL_STATUS_INVAL.
    int status = MapToSLSTATUS(start->getStatus(), CMD_START);
    if (status != SL_STATUS_GOOD) {
        log_debug(CLOG_PREFIX "Start failed ret = %d", CLOG_ARGS, status);
        log_debug(CLOG_PREFIX "Aborting Scan...", CLOG_ARGS);
        AbortScanOperation();
        return status;
    }
    if (m_opStatus == SL_STATUS_CANCELLED || takeCancelRequest()) {
        AbortScanOperation();
        return SL_STATUS_CANCELLED;
    }
    return SL_STATUS_GOOD;
}

// For command-driven models, checks the scan area and the feeder state before a scan; for every
// model it then sets the pipeline's attributes. Failures are SL_STATUS_UNSUPPORTED for an area
// under an inch either way or a refused ADF case, or the jam, cover-open, no-documents or busy
// status the scanner reports.
int ScanLib::CheckScanSettings()
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    if (m_comm != nullptr && m_model.drivenByCommands()) {
        const ScanArea &area = m_settings.area;
        // The 0.005 mm added lets an area that is one inch up to rounding pass. Example: tlx 0 and
        // brx 25.4 give 25.405, which is not below MM_PER_INCH.
        double width = area.brx - area.tlx + 0.005;
        double height = area.bry - area.tly + 0.005;
        if (width <= 0 || height <= 0) {
            log_debug(CLOG_PREFIX "Negative width or height", CLOG_ARGS);
            return SL_STATUS_UNSUPPORTED;
        }
        if (width < MM_PER_INCH || height < MM_PER_INCH) {
            log_debug(CLOG_PREFIX "Scan size is below the minimum", CLOG_ARGS);
            return SL_STATUS_UNSUPPORTED;
        }

        CResponseBase *response = newResponse();
        log_debug(CLOG_PREFIX "before sending status command to scanner", CLOG_ARGS);
        m_comm->writeCommand(CMD_STATUS, response);
        log_debug(CLOG_PREFIX "after sending status command to scanner", CLOG_ARGS);
        int adf = response->getADFStatus();
        log_debug(CLOG_PREFIX "response.getADFStatus() = %d", CLOG_ARGS, adf);
        int status = SL_STATUS_GOOD;
        // Only an ADF scan (source 1) checks the feeder, and not when exSource is 2.
        if (m_settings.source == 1 && m_settings.exSource != 2) {
            bool preview = m_settings.preview;
            bool adfPreview = GetIntValue(key::ADFPREVIEW) != 0;
            // Feeder states: 0 has no ADF; 1 is reported as no documents, or as unsupported for a
            // preview the feeder may not do; 2 is ready, subject to the ADF resolution limit and
            // the preview rule; 3 is a jam; 4 is an open cover. Any other value lets the scan go
            // on.
            switch (adf) {
            case 0:
                log_debug(CLOG_PREFIX "There is no ADF support.", CLOG_ARGS);
                status = SL_STATUS_UNSUPPORTED;
                break;
            case 1:
                if (preview && !adfPreview) {
                    log_debug(CLOG_PREFIX "Previewing is not allowed on the ADF.", CLOG_ARGS);
                    status = SL_STATUS_UNSUPPORTED;
                } else {
                    log_debug(CLOG_PREFIX "No document(s) found on the ADF.", CLOG_ARGS);
                    status = SL_STATUS_NO_DOCS;
                }
                break;
            case 2:
                log_debug(CLOG_PREFIX "Current DPI: %d", CLOG_ARGS, m_settings.dpi);
                log_debug(CLOG_PREFIX "ADF DPI LIMIT: %d", CLOG_ARGS,
                          GetIntValue(key::ADFDPILIMIT));
                // Example: with ADFDPILIMIT 300, a 600 dpi ADF scan is refused and a 300 dpi one
                // accepted.
                if (m_settings.dpi > GetIntValue(key::ADFDPILIMIT)) {
                    log_debug(CLOG_PREFIX "Cannot scan using the ADF with the current resolution.",
                              CLOG_ARGS);
                    status = SL_STATUS_UNSUPPORTED;
                } else if (preview && !adfPreview) {
                    log_debug(CLOG_PREFIX "Previewing is not allowed on the ADF.", CLOG_ARGS);
                    status = SL_STATUS_UNSUPPORTED;
                }
                break;
            case 3:
                log_debug(CLOG_PREFIX "There is ADF paper jam", CLOG_ARGS);
                status = SL_STATUS_JAMMED;
                break;
            case 4:
                log_debug(CLOG_PREFIX "There is ADF Cover Open", CLOG_ARGS);
                status = SL_STATUS_COVER_OPEN;
                break;
            default: break;
            }
        }
        // On Quor scanners, a scanner status of 6 in the same reply reads as busy.
        if (status == SL_STATUS_GOOD && m_model.isQuor()) {
            CResponseQuor *quor = dynamic_cast<CResponseQuor *>(response);
            if (quor != nullptr && quor->getScannerStatus() == 6)
                status = SL_STATUS_DEVICE_BUSY;
        }
        delete response;
        if (status != SL_STATUS_GOOD) {
            log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, status);
            return status;
        }
        log_debug(CLOG_PREFIX "Family ID: %d", CLOG_ARGS, m_model.familyId());
        log_debug(CLOG_PREFIX "source: %d", CLOG_ARGS, m_settings.source);
    }
    // Reached for every model, including network ones that send no commands. The pipeline learns
    // the scan's attributes, including a network page's geometry.
    if (m_pipeline != nullptr)
        m_pipeline->SetAttributes(m_store.get(), imageSettings(), 0);
    log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, SL_STATUS_GOOD);
    return SL_STATUS_GOOD;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int ScanLib::AcquireImage(unsigned char *buf, int max, int *len)
{
    // Counted in m_calls like Start, so a cancel arriving now is left for this read to find rather
    // than for the cancel thread.
    CallGuard call(m_calls);
    // len is zeroed first, so every path that returns without data reports none.
    if (len == nullptr)
        return SL_STATUS_INVAL;
    *len = 0;
    // Once non-blocking reads or a select descriptor have been asked for, the pump thread reads
    // the device and this call only takes its bytes.
    if (m_pumped)
        return readPumped(buf, max, len);
    return readDirect(buf, max, len, false);
}

// A cancel counts as either the cancelled status or a raised request. The pump thread only looks
// at the request, leaving it raised for the front end's thread; a direct read takes it through
// takeCancelRequest.
bool ScanLib::cancelSeen(bool pumped)
{
    if (m_opStatus == SL_STATUS_CANCELLED)
        return true;
    return pumped ? m_cancelAsked.load() != 0 : takeCancelRequest();
}

// Reads bands from the transport into the pipeline until enough whole lines are ready for max
// bytes, then hands out what is ready. pumped is true on the pump thread, where a cancel is
// returned as CANCEL_SEEN for readPumped to carry out rather than being ended here.
int ScanLib::readDirect(unsigned char *buf, int max, int *len, bool pumped)
{
    log_debug(CLOG_PREFIX "==============================%d", CLOG_ARGS, m_opStatus);
    int early = SL_STATUS_GOOD;
    if (answerWithoutReading(buf, max, len, early, pumped))
        return early;
    if (m_comm == nullptr || m_pipeline == nullptr || buf == nullptr || max <= 0)
        return SL_STATUS_INVAL;

    // needed counts the raw bytes still to fetch, rounded up to whole lines (bytesToRead).
    int needed = bytesToRead(max);
    log_debug(CLOG_PREFIX "bytes processed: %d; bytes needed: %d; max length: %d;", CLOG_ARGS,
              m_pipeline->GetProcessedBytes(), needed, max);

    int result = SL_STATUS_GOOD;
    // Each band's raw bytes are subtracted after Process. A transport end, an error or a quiet
    // device leaves the loop early.
    while (needed > 0) {
        if (cancelSeen(pumped))
            return pumped ? CANCEL_SEEN : endCancelledRead();
        // The pump is being paused or stopped: what is ready goes out now,
        // the rest of the page is read when the pump runs again.
        if (pumped && m_pump->stopping())
            break;
        int n = 0;
        log_debug(CLOG_PREFIX "before readBand()", CLOG_ARGS);
        // readBand reads one band into the pipeline's raw buffer and image.
        int r = m_comm->readBand(&n, m_pipeline->RawBuffer(), m_pipeline->Image());
        log_debug(CLOG_PREFIX "after readBand(): return: %d", CLOG_ARGS, r);
        // Kept by the session: the held end of the page outlives the
        // transport's answer (a close or the next band clears that).
        m_jobPageFollows = m_comm->jobPageFollows();
        // A cancel that came during the band is checked before the band's data is used, so a
        // cancelled page goes no further through the pipeline.
        if (cancelSeen(pumped))
            return pumped ? CANCEL_SEEN : endCancelledRead();
        if (r == TR_CONTINUE) {
            log_debug(CLOG_PREFIX "Fetching image needs to continue", CLOG_ARGS);
            continue;
        }
        if (r == TR_WOULD_BLOCK) {
            // The device has been quiet for a while (a front end with
            // blocking reads looks at its Stop button between reads): the
            // front end gets what is ready, maybe nothing.
            break;
        }
        // Any other transport result is mapped; an end or an error leaves the loop with that
        // result for handOutRead.
        result = readImageEnd(r);
        if (result != SL_STATUS_GOOD)
            break;
        log_debug(CLOG_PREFIX "retstatus = %d", CLOG_ARGS, r);
        m_pipeline->Process();
        needed -= m_pipeline->GetRawBytes();
    }
    return handOutRead(result, buf, max, len);
}

// The front-end side of a pumped read: it takes what the pump thread has produced. A raised cancel
// request or an earlier cancelled read ends the pump and the scan here, on the front end's thread.
int ScanLib::readPumped(unsigned char *buf, int max, int *len)
{
    if (m_cancelAsked.load() != 0 || m_readCancelled) {
        // The pump lets go of the session before the scan is ended (the
        // request stays raised until then: it cuts the pump's device wait
        // short); reads and the descriptor report the cancel until the
        // next start.
        m_pump->end(SL_STATUS_CANCELLED);
        return endCancelledRead();
    }
    if (buf == nullptr || max <= 0)
        return SL_STATUS_INVAL;
    size_t n = 0;
    int outcome = SL_STATUS_GOOD;
    const ReadPump::Take got = m_pump->take(buf, static_cast<size_t>(max), &n, !m_nonBlocking,
                                            &m_cancelAsked, READ_PATIENCE_MS, &outcome);
    if (got == ReadPump::TAKE_DATA) {
        *len = static_cast<int>(n);
        return SL_STATUS_GOOD;
    }
    // Nothing ready: good with no bytes, unless a cancel is now raised.
    if (got == ReadPump::TAKE_NOTHING) {
        if (m_cancelAsked.load() != 0) {
            m_pump->end(SL_STATUS_CANCELLED);
            return endCancelledRead();
        }
        return SL_STATUS_GOOD;
    }
    // The page has ended and every byte has been taken. The thread is
    // joined before the session is looked at again.
    m_pump->pause();
    if (outcome == CANCEL_SEEN) {
        m_pump->end(SL_STATUS_CANCELLED);
        return endCancelledRead();
    }
    return outcome;
}

// Creates the pump on first use and starts its thread once. A pump without a descriptor makes
// pumped reads unsupported, and a thread that cannot start reads as no memory.
int ScanLib::startPump()
{
    if (m_pump == nullptr)
        m_pump.reset(new ReadPump());
    if (m_pump->selectFd() < 0)
        return SL_STATUS_UNSUPPORTED;
    if (m_pumped)
        return SL_STATUS_GOOD;
    if (!runPump())
        return SL_STATUS_NO_MEM;
    m_pumped = true;
    log_debug(CLOG_PREFIX "the page's reads are pumped", CLOG_ARGS);
    return SL_STATUS_GOOD;
}

// Non-blocking mode needs the pump, and the mode changes only once the pump runs, so a refusal
// leaves reads blocking. Switching back to blocking keeps a running pump, which then serves
// blocking takes.
int ScanLib::SetIoMode(bool nonBlocking)
{
    if (nonBlocking) {
        const int status = startPump();
        if (status != SL_STATUS_GOOD)
            return status;
    }
    m_nonBlocking = nonBlocking;
    log_debug(CLOG_PREFIX "%s reads", CLOG_ARGS, nonBlocking ? "non-blocking" : "blocking");
    return SL_STATUS_GOOD;
}

// Asking for the descriptor starts the pump even in blocking mode, since the descriptor belongs to
// the pump.
int ScanLib::GetSelectFd(int *fd)
{
    if (fd == nullptr)
        return SL_STATUS_INVAL;
    const int status = startPump();
    if (status != SL_STATUS_GOOD)
        return status;
    *fd = m_pump->selectFd();
    return SL_STATUS_GOOD;
}

// Called by Start: the pump is reset, and reads go back to direct, blocking ones.
void ScanLib::StopReadPump()
{
    if (m_pump != nullptr)
        m_pump->reset();
    m_pumped = false;
    m_nonBlocking = false;
}

void ScanLib::PauseReadPump()
{
    if (m_pumped)
        m_pump->pause();
}

void ScanLib::ResumeReadPump()
{
    // A pump thread that cannot be started again ends the pumped page with SL_STATUS_NO_MEM.
    if (m_pumped && !runPump())
        m_pump->end(SL_STATUS_NO_MEM);
}

// The pump thread calls readDirect with pumped set, and each call starts with a zero count.
bool ScanLib::runPump()
{
    return m_pump->run([this](unsigned char *buf, int max, int *n) {
        *n = 0;
        return readDirect(buf, max, n, true);
    });
}

// Ends the scan for a cancel seen by a read and reports SL_STATUS_CANCELLED.
int ScanLib::endCancelledRead()
{
    log_debug(CLOG_PREFIX "%s", CLOG_ARGS, kReadCancelledText);
    endCancelledScan();
    return SL_STATUS_CANCELLED;
}

// Decides whether a read can be answered without touching the device and, if so, returns true with
// status set. The cases are a cancel, lines left over after the page's end, or an earlier error or
// end kept in m_opStatus.
bool ScanLib::answerWithoutReading(unsigned char *buf, int max, int *len, int &status, bool pumped)
{
    // On the pump thread a cancel is only reported as CANCEL_SEEN, never carried out.
    if (pumped &&
        (m_cancelAsked.load() != 0 || m_readCancelled || m_opStatus == SL_STATUS_CANCELLED)) {
        status = CANCEL_SEEN;
        return true;
    }
    if (takeCancelRequest() || m_readCancelled) {
        status = endCancelledRead();
        return true;
    }
    if (m_opStatus == SL_STATUS_EOF && m_pipeline != nullptr && buf != nullptr && max > 0 &&
        m_pipeline->GetProcessedBytes() > 0) {
        // The last read of the page was rounded up to whole lines and may
        // have produced more than the front end could take: those lines
        // are delivered before the end of the image is reported.
        *len = m_pipeline->GetProcessedData(buf, max);
        log_debug(CLOG_PREFIX "delivering %d bytes left at the end of the image", CLOG_ARGS, *len);
        status = SL_STATUS_GOOD;
        return true;
    }
    // Any other non-zero status, such as the kept SL_STATUS_EOF once the leftovers are out, is
    // returned again. A kept cancel also aborts the scan.
    if (m_opStatus != 0) {
        log_debug(CLOG_PREFIX "AcquireImage() is not okay to proceed", CLOG_ARGS);
        status = m_opStatus;
        if (status == SL_STATUS_CANCELLED) {
            log_debug(CLOG_PREFIX "%s", CLOG_ARGS, kReadCancelledText);
            AbortScanOperation();
        }
        return true;
    }
    return false;
}

// Raw bytes to read for max output bytes, beyond what the pipeline already holds: rounded up to
// whole strides, less the raw bytes held. Example: max 1000, 200 processed, stride 300 and raw 100
// make 800 needed, which rounds to 900, less 100 is 800. With 50 needed, it is 300 - 100 = 200. A
// zero or negative need is returned unchanged.
int ScanLib::bytesToRead(int max)
{
    int needed = max - m_pipeline->GetProcessedBytes();
    if (needed > 0) {
        int stride = m_pipeline->GetStride();
        int raw = m_pipeline->GetRawBytes();
        if (stride > 0) {
            if (needed < stride)
                needed = stride - raw;
            else
                needed = ((needed + stride - 1) / stride) * stride - raw;
        }
    }
    return needed;
}

// Logs how the transport ended the band, then maps the result through the read table. A read
// failure (15) also clears the scan-in-progress flag.
int ScanLib::readImageEnd(int r)
{
    switch (r) {
    case 1: log_debug(CLOG_PREFIX "fetching image is completed", CLOG_ARGS); break;
    case 2:
    case TR_NO_MEMORY:
        log_debug(CLOG_PREFIX "[ERROR] no memory error occurred while fetching image", CLOG_ARGS);
        break;
    case 4:
        log_debug(CLOG_PREFIX "[ERROR] USB error occurred while fetching image", CLOG_ARGS);
        break;
    case 5:
        log_debug(CLOG_PREFIX "[ERROR] paper jam occurred while fetching image", CLOG_ARGS);
        break;
    case 3:
    case 144:
        log_debug(CLOG_PREFIX "[ERROR] scan abort occurred while fetching image", CLOG_ARGS);
        break;
    case 15:
        log_debug(CLOG_PREFIX "[ERROR] read failure occurred while fetching image", CLOG_ARGS);
        m_scanInProgress = 0;
        m_jobBroken = 1;  // the scanner may still be in the job
        break;
    default: break;
    }
    return statusOfTransport(r, TransportStep::Read);
}

// Runs the pipeline's last stage and copies out up to max bytes. An end that still hands out data
// reports good and keeps the end for the next read (answerWithoutReading); any result that is not
// good hands out nothing.
int ScanLib::handOutRead(int result, unsigned char *buf, int max, int *len)
{
    m_pipeline->Perform();
    *len = m_pipeline->GetProcessedData(buf, max);

    // An end of page, a cancel or any other failure sends the unlock to scanners that lock; an I/O
    // error does not.
    if (result != SL_STATUS_GOOD && result != SL_STATUS_IO_ERROR && m_model.locksScanner()) {
        log_debug(CLOG_PREFIX "Calling Unlock", CLOG_ARGS);
        Unlock();
    }
    if (result == SL_STATUS_EOF && *len > 0) {
        log_debug(CLOG_PREFIX "We need to return good if there is still image data to give, "
                              "otherwise our output will be cropped.",
                  CLOG_ARGS);
        m_opStatus = SL_STATUS_EOF;
        result = SL_STATUS_GOOD;
    } else if (result == SL_STATUS_EOF) {
        // The end stays reported until the next start: another read must not
        // wait on a scanner that has finished the job, nor, inside a Quor
        // job, take the bytes of the next page, which belong to the next
        // start (NextPageOfJob).
        m_opStatus = SL_STATUS_EOF;
    }
    // Data already copied into buf is not reported when the result is a failure.
    if (result != SL_STATUS_GOOD)
        *len = 0;
    return result;
}

// Whether the transport said another page of the same job follows, as kept from the last band
// read.
bool ScanLib::JobPageFollows() const
{
    return m_jobPageFollows;
}

// Moves on to the next page of a job whose last page's end was held. It clears the kept end so
// reads go on and throws away lines of the last page the front end left unread. Returns false when
// no page follows.
bool ScanLib::NextPageOfJob()
{
    if (!JobPageFollows())
        return false;
    m_jobPageFollows = false;
    // The last page's end was held for its reads; the transport is at the
    // first byte of this page. Lines of the last page that the front end
    // did not read are that page's: they go.
    if (m_opStatus == SL_STATUS_EOF)
        m_opStatus = 0;
    if (m_pipeline != nullptr) {
        // The pipeline is drained in 4096-byte pieces; a zero result stops the loop even if bytes
        // are still counted.
        unsigned char unread[4096];
        long dropped = 0;
        while (m_pipeline->GetProcessedBytes() > 0) {
            const int n = m_pipeline->GetProcessedData(unread, sizeof(unread));
            if (n <= 0)
                break;
            dropped += n;
        }
        if (dropped > 0)
            log_debug(CLOG_PREFIX "%ld bytes of the last page were not read", CLOG_ARGS, dropped);
    }
    log_debug(CLOG_PREFIX "the next page of the job", CLOG_ARGS);
    return true;
}

// ---------------------------------------------------------------------------
// Cancel, abort, unlock
// ---------------------------------------------------------------------------

bool ScanLib::RequestCancel()
{
    // Lock-free atomics only: this runs in signal handlers.
    m_cancelAsked.store(1);
    // True when no call is running, so the caller must have the cancel carried out elsewhere.
    // Otherwise the running call finds the raised flag.
    return m_calls.load() == 0;
}

void ScanLib::CancelFromFrontEnd()
{
    // Atomics and sem_post only: this runs in signal handlers.
    if (RequestCancel()) {
        // m_cancelPosted counts the posts, so WaitForCancelThread can wait until this one has been
        // handled.
        m_cancelPosted.fetch_add(1);
        sem_post(&m_cancelWake);
    }
}

// Wakes once for each post. m_work keeps the cancel from running alongside another session call
// that holds it. The handled count rises even when the request was already gone, so waiters never
// hang on a post.
void ScanLib::cancelThreadLoop()
{
    for (;;) {
        // sem_wait fails when a signal interrupts it; the loop waits again until a post arrives.
        while (sem_wait(&m_cancelWake) != 0) {
            // Interrupted by a signal: wait again.
        }
        // The destructor sets the stop flag and then posts, so the thread ends without carrying
        // out a cancel.
        if (m_stopCancelThread.load())
            return;
        {
            std::lock_guard<std::recursive_mutex> work(m_work);
            // A call that ran in between may have carried the request out.
            if (m_cancelAsked.load() != 0)
                CancelAndFlush();
        }
        std::lock_guard<std::mutex> done(m_cancelDoneLock);
        ++m_cancelHandled;
        m_cancelDone.notify_all();
    }
}

// Waits until the cancel thread has handled every post made so far. handled - posted is computed
// in unsigned arithmetic, and a value below 2^31 means handled has caught up, even across a
// counter wrap. Example: posted 5 and handled 4 give 0xFFFFFFFF, so the wait goes on; handled 5
// gives 0.
void ScanLib::WaitForCancelThread()
{
    std::unique_lock<std::mutex> done(m_cancelDoneLock);
    const unsigned posted = m_cancelPosted.load();
    m_cancelDone.wait(done, [&] { return m_cancelHandled - posted < 0x80000000u; });
}

// The transport watches the session's cancel flag, so a raised request can cut its waits short.
void ScanLib::watchTransport()
{
    if (m_comm != nullptr)
        m_comm->watchCancel(&m_cancelAsked);
}

// Carries out a cancel. The request is lowered first so the abort's own waits are not cut short. A
// scan still to stop has the transport's reading cancelled and is aborted; otherwise the device is
// only closed. Finally the job's next page and the status are cleared.
void ScanLib::endCancelledScan()
{
    m_cancelAsked.store(0);
    if (scanToStop()) {
        m_opStatus = SL_STATUS_CANCELLED;
        if (m_comm != nullptr)
            m_comm->cancel(true);
        AbortScanOperation();
    } else if (m_comm != nullptr) {
        // No scan to stop: the device is only let go (and with it what is
        // left of a page read ahead).
        m_comm->closeDevice();
    }
    m_jobPageFollows = false;
    m_opStatus = 0;
}

// Marks the session cancelled and aborts a running scan. It always returns 0 and leaves m_opStatus
// at zero, so later reads learn of the cancel in other ways.
int ScanLib::Cancel()
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    // m_cancelRequested stays set only while the abort runs; both branches end with it cleared.
    m_cancelRequested = 1;
    m_opStatus = SL_STATUS_CANCELLED;
    if (scanToStop()) {
        AbortScanOperation();
    } else {
        // Nothing to abort: sending it anyway only leaves the drain waiting
        // on a scanner that has nothing to send.
        log_debug(CLOG_PREFIX "No scan in progress; no abort needed", CLOG_ARGS);
        m_cancelRequested = 0;
    }
    m_jobPageFollows = false;
    m_opStatus = 0;
    log_debug(CLOG_PREFIX METHOD_END_INT, CLOG_ARGS, 0);
    return 0;
}

int ScanLib::CancelAndFlush()
{
    CallGuard call(m_calls);
    // The read pump lets go of the device first (the request, still
    // raised, cuts its wait short); a front end polling its descriptor
    // wakes up to a read that reports the cancel.
    if (m_pumped)
        m_pump->end(SL_STATUS_CANCELLED);
    // This is the cancel being carried out: the request must not cut short
    // the waits of the abort, drain and unlock below. Reads report the
    // cancel until the next start.
    m_cancelAsked.store(0);
    m_readCancelled = 1;
    int ret = Cancel();
    if (m_scanInProgress == 1) {
        log_debug(CLOG_PREFIX "Scan is currently in progress, not closing device...", CLOG_ARGS);
    } else {
        log_debug(CLOG_PREFIX "Scan is not in progress, closing device...", CLOG_ARGS);
        if (m_comm != nullptr)
            m_comm->closeDevice();
    }
    return ret;
}

// Stops the scan on the scanner: the transport stops reading, command-driven models get the abort,
// scanners that lock are unlocked, and the device is closed. The scan flags are cleared with or
// without a transport.
void ScanLib::AbortScanOperation()
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    if (m_comm == nullptr) {
        m_cancelRequested = 0;
        m_scanInProgress = 0;
        log_debug(CLOG_PREFIX CLOG_METHOD_END, CLOG_ARGS);
        return;
    }
    // The page's reading thread lets go of the device before the abort.
    m_comm->cancel(false);
    log_debug(CLOG_PREFIX "Scan is in Progress. Must send abort", CLOG_ARGS);
    int ret = TR_NOT_SUPPORTED;  // a network scan has ended with the tool
    if (m_model.drivenByCommands()) {
        std::unique_ptr<CResponseBase> response(newResponse());
        ret = m_comm->writeCommand(CMD_ABORT, response.get());
    }
    // The USB transport reads away what the scanner still sends after the
    // abort where the model leaves data pending.
    if (ret == 0)
        log_debug(CLOG_PREFIX "Sending cancel successful", CLOG_ARGS);
    if (m_model.locksScanner()) {
        log_debug(CLOG_PREFIX "Calling unlock", CLOG_ARGS);
        Unlock();
    }
    m_comm->closeDevice();
    m_cancelRequested = 0;
    m_scanInProgress = 0;
    m_jobBroken = 0;
    log_debug(CLOG_PREFIX CLOG_METHOD_END, CLOG_ARGS);
}

// Sends the unlock to command-driven scanners and returns the transport's result: TR_NOT_SUPPORTED
// otherwise, or TR_MISSING_ARGUMENT without a transport. Scan-in-progress is cleared whatever the
// result.
int ScanLib::Unlock()
{
    if (m_comm == nullptr) {
        m_scanInProgress = 0;
        return TR_MISSING_ARGUMENT;
    }
    int ret = TR_NOT_SUPPORTED;  // nothing to unlock on a network scanner
    if (m_model.drivenByCommands()) {
        std::unique_ptr<CResponseBase> response(newResponse());
        ret = m_comm->writeCommand(CMD_UNLOCK, response.get());
    }
    if (ret == 0)
        log_debug(CLOG_PREFIX "Unlock Successful", CLOG_ARGS);
    else if (ret == TR_NOT_SUPPORTED)
        log_debug(CLOG_PREFIX "Unlock command is not present in this device", CLOG_ARGS);
    else
        log_debug(CLOG_PREFIX "Unlock Failed", CLOG_ARGS);
    m_scanInProgress = 0;
    m_jobBroken = 0;
    return ret;
}

// ---------------------------------------------------------------------------
// Device properties
// ---------------------------------------------------------------------------

namespace {

// Fallback properties: zero size limits and six resolutions, stored under keys numbered from 0.
void storeDefaults(ScanLib *s)
{
    s->SetDoubleValue(key::ADFWIDTHLIMIT, 0.0);
    s->SetDoubleValue(key::ADFHEIGHTLIMIT, 0.0);
    s->SetDoubleValue(key::FLATBEDWIDTHLIMIT, 0.0);
    s->SetDoubleValue(key::FLATBEDHEIGHTLIMIT, 0.0);
    s->SetIntValue(key::RESOLUTIONS, 6);
    const int defaults[] = {75, 150, 200, 300, 400, 600};
    for (int i = 0; i < 6; ++i)
        s->SetIntValue((key::RESOLUTIONS_ + std::to_string(i)).c_str(), defaults[i]);
}

}  // namespace

// Asks a command-driven scanner for its properties and copies them into the store. Without a
// properties reply, as for models that send no command, the defaults are stored instead.
void ScanLib::LoadScanDeviceProperties()
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    CResponse response;
    if (m_comm != nullptr && m_model.drivenByCommands())
        m_comm->writeCommand(CMD_PROPERTIES, &response);
    CProps *props = response.getProperties();
    if (response.getReply() != CMD_PROPERTIES || props == nullptr) {
        log_debug(CLOG_PREFIX "initialisation with hard coded values", CLOG_ARGS);
        storeDefaults(this);
        log_debug(CLOG_PREFIX CLOG_METHOD_END, CLOG_ARGS);
        return;
    }

    // The original types and the sources go into the store; the option
    // layer builds its content-source and source lists from them.
    std::vector<std::string> types;
    props->GetSupportedOriginalTypes(&types);
    std::map<std::string, std::string> typeNames;
    for (size_t i = 0; i < types.size(); ++i) {
        char key[48];
        // Padding to three digits keeps the map's sorted key order equal to the reply order for up
        // to 999 types.
        snprintf(key, sizeof(key), "ORIGINALTYPE_%03zu", i + 1);  // key order = reply order
        typeNames[key] = types[i];
    }
    SetStringListValue(key::ORIGINALTYPE_LIST, typeNames);

    struct {
        const char *key;
        int value;
    } values[] = {
        {key::COMPRESSIONTECH, props->getCompressionTech()},
        {key::MAJORVERSION, props->getMajorVersion()},
        {key::MINORVERSION, props->getMinorVersion()},
        {key::CODESET, props->getCodeSet()},
        {key::ALIGNMENTCOLOR, props->getAlignmentColor()},
        {key::ALIGNMENTGRAY, props->getAlignmentGray()},
        {key::IMAGEPROCESSINGSUPPORT, props->ImageProcessingSupport()},
        {key::ORIGINALDOCUMENTSUPPORT, props->OriginalDocumentSupport()},
        {key::MIRRORIMAGESUPPORT, props->isMirrorImageSupported()},
        {key::NEGATIVEIMAGESUPPORT, props->isNegativeImageSupported()},
        {key::COLORDROPOUTSUPPORT, props->isColorDropoutSupported()},
        {key::DESCREEN, props->isDescreenSupported()},
        {key::TEMPSUPPORT, props->isTemperatureSupported()},
        {key::COLORSATURATION, props->isColorSaturationSupported()},
        {key::COLORBALANCE, props->isColorBalanceSupported()},
        {key::BACKGROUNDREMOVAl, props->isBackgroundRemovalSupported()},
        {key::PSSDBRIGHTNESS, props->isPSSDBrightnessSupported()},
        {key::PSSDCONTRAST, props->isPSSDContrastSupported()},
        {key::ISDBRIGHTNESS, props->isISDBrightnessSupported()},
        {key::ISDCONTRAST, props->isISDContrastSupported()},
    };
    for (const auto &v : values) {
        SetIntValue(v.key, v.value);
        log_debug(CLOG_PREFIX "%s = %d", CLOG_ARGS, v.key, v.value);
    }

    std::map<std::string, int> sourceTypes;
    // Each source is stored by its type: type 1 sets the flatbed limits, and any other type sets
    // the ADF ones, as scanner type 2 or 3. Each source overwrites the resolution, scan bar and
    // duplex keys, so the last source's values remain.
    for (int i = 0; i < props->getNumOfSources(); ++i) {
        CSources *source = props->getSource(i);
        if (source == nullptr)
            continue;
        int type = source->getSourceType();
        sourceTypes[key::SOURCETYPE_ + std::to_string(i + 1)] = type;
        // The maxima are divided by 1200 before they are stored. Example: 10200 gives 8.5.
        double width = source->getMaxWidth() / 1200.0;
        double height = source->getMaxHeight() / 1200.0;
        if (type == 1) {
            log_debug(CLOG_PREFIX "FLATBEDSCANNER", CLOG_ARGS);
            SetIntValue(key::SCANNERTYPE, 1);
            SetDoubleValue(key::FLATBEDWIDTHLIMIT, width);
            SetDoubleValue(key::FLATBEDHEIGHTLIMIT, height);
        } else {
            log_debug(CLOG_PREFIX "%s", CLOG_ARGS,
                      type == 2 ? "ADFSCANNER EDGE-FED" : "ADFSCANNER CENTER-FED");
            SetIntValue(key::SCANNERTYPE, type == 2 ? 2 : 3);
            SetDoubleValue(key::ADFWIDTHLIMIT, width);
            SetDoubleValue(key::ADFHEIGHTLIMIT, height);
        }
        int count = source->getDeclaredNumOfResolutions();
        log_debug(CLOG_PREFIX "Number of resolutions for scanner type %d is %d", CLOG_ARGS, type,
                  count);
        SetIntValue(key::RESOLUTIONS, count);
        addResolutions(count, source);
        // Only non-flatbed sources update the ADF resolution limit.
        if (type != 1)
            updateADFDpiLimit(source);
        SetIntValue(key::SCANBARID, source->getScanBarId());
        SetIntValue(key::DUPLEX_SUPPORT, source->getDuplexSupport());
    }
    SetIntListValue(key::SOURCETYPE_LIST, sourceTypes);
    log_debug(CLOG_PREFIX CLOG_METHOD_END, CLOG_ARGS);
}

// Keeps only the resolutions for which isEqual holds, numbered from 1 in reply order, with their
// colour depths. At most count entries are examined, fewer when the source holds fewer.
void ScanLib::addResolutions(int count, CSources *source)
{
    if (source == nullptr)
        return;
    std::map<std::string, int> resolutions;
    std::map<std::string, int> depths;
    int held = source->getNumOfResolutions();
    int k = 0;
    for (int i = 0; i < count && i < held; ++i) {
        CScanRes *res = source->getResolution(i);
        if (res == nullptr || !res->isEqual())
            continue;
        ++k;
        resolutions[key::RESOLUTIONS_ + std::to_string(k)] = res->getHorizontalRes();
        depths[key::MODE_ + std::to_string(k)] = res->getColorDepth();
    }
    SetIntListValue(key::RESOLUTIONS_LIST, resolutions);
    SetIntListValue(key::COLORDEPTH_LIST, depths);
}

// The limit is the largest horizontal resolution among entries for which isEqual holds, or 0 when
// there are none.
void ScanLib::updateADFDpiLimit(CSources *source)
{
    int limit = 0;
    if (source != nullptr) {
        for (int i = 0; i < source->getNumOfResolutions(); ++i) {
            CScanRes *res = source->getResolution(i);
            if (res != nullptr && res->isEqual() && res->getHorizontalRes() > limit)
                limit = res->getHorizontalRes();
        }
    }
    SetIntValue(key::ADFDPILIMIT, limit);
}

// Reads the custom scan sizes from a command-driven scanner's reply and stores their names, name
// lengths, widths and lengths, each clipped to the current source's limits. Nothing is stored
// without a reply.
void ScanLib::LoadScanSizes()
{
    log_debug(CLOG_PREFIX CLOG_METHOD_START, CLOG_ARGS);
    CResponse response;
    if (m_comm != nullptr && m_model.drivenByCommands())
        m_comm->writeCommand(CMD_CUSTOM_SIZES, &response);
    CProps *props = response.getProperties();
    if (response.getReply() != CMD_CUSTOM_SIZES || props == nullptr) {
        log_debug(CLOG_PREFIX "Command not found, possibly network path", CLOG_ARGS);
        log_debug(CLOG_PREFIX CLOG_METHOD_END, CLOG_ARGS);
        return;
    }
    log_debug(CLOG_PREFIX "Scan size reply found called ", CLOG_ARGS);
    int payloadLength = 0;
    // Only the payload's length is needed here.
    props->getPayload(&payloadLength);
    int declared = props->getNumOfCustomSizes();
    if (declared < 0)
        declared = 0;

    // The limits are those of the stored scan source: the ADF ones for 1, the flatbed ones
    // otherwise.
    bool adf = GetIntValue(key::SCAN_SOURCE) == 1;
    double widthLimit = GetDoubleValue(adf ? key::ADFWIDTHLIMIT : key::FLATBEDWIDTHLIMIT);
    double heightLimit = GetDoubleValue(adf ? key::ADFHEIGHTLIMIT : key::FLATBEDHEIGHTLIMIT);

    std::map<std::string, int> nameLengths;
    std::map<std::string, double> lengths;
    std::map<std::string, double> widths;
    std::map<std::string, std::string> names;
    int byteNum = 1;
    int read = 0;
    for (int i = 0; i < declared; ++i) {
        // A record at byteNum holds the name length, the name from byteNum+2, the width at +2+L
        // and the length at +4+L, and the next record starts 7+L bytes on. Example: L 6 at byteNum
        // 1 puts the width at 9, the length at 11 and the next record at 14.
        int L = props->getPaperNameLength(byteNum);
        // A record is 7 bytes plus its name; stop at a record that the
        // payload does not hold completely.
        if (L < 0 || byteNum + 7 + L > payloadLength) {
            log_debug(CLOG_PREFIX "custom size record %d is incomplete", CLOG_ARGS, i);
            break;
        }
        // The name buffer from getPaperName is owned here and released with free.
        std::unique_ptr<char, decltype(&free)> name(props->getPaperName(byteNum + 2, L), &free);
        double width = props->customScanSizeWidth(byteNum + 2 + L);
        double length = props->customScanSizeLength(byteNum + 4 + L);
        log_debug(CLOG_PREFIX "custom width %f", CLOG_ARGS, width);
        log_debug(CLOG_PREFIX "custom height %f", CLOG_ARGS, length);
        if (width > widthLimit)
            width = widthLimit;
        if (length > heightLimit)
            length = heightLimit;
        log_debug(CLOG_PREFIX "custom width now %f", CLOG_ARGS, width);
        log_debug(CLOG_PREFIX "custom height now %f", CLOG_ARGS, length);
        std::string idx = std::to_string(i);
        names[key::PAPERSIZENAME_ + idx] = name != nullptr ? name.get() : "";
        nameLengths[key::PAPERNAMELENGTH_ + idx] = L;
        lengths[key::PAPERLENGTH_ + idx] = length;
        widths[key::PAPERWIDTH_ + idx] = width;
        byteNum += 7 + L;
        ++read;
    }
    // The stored count is the number of records read, which may be fewer than declared.
    SetIntValue(key::NO_CUSTOM_SCANSIZES, read);
    SetIntListValue(key::PAPERNAMELENGTH_LIST, nameLengths);
    SetDoubleListValue(key::PAPERLENGTH_LIST, lengths);
    SetDoubleListValue(key::PAPERWIDTH_LIST, widths);
    SetStringListValue(key::PAPERSIZENAME_LIST, names);
    log_debug(CLOG_PREFIX CLOG_METHOD_END, CLOG_ARGS);
}

// Quor properties come as one document. A transport failure returns its code, a reply of another
// kind stores the defaults with duplex on, and a document lacking any required feature flag fails
// with an I/O error.
int ScanLib::LoadScanDevicePropertiesQuor()
{
    log_debug(CLOG_PREFIX "ScanLib::LoadScanDevicePropertiesQuor()", CLOG_ARGS);
    if (m_comm == nullptr)
        return TR_MISSING_ARGUMENT;
    CResponseQuor response;
    int ret = m_comm->writeCommand(CMD_PROPERTIES, &response);
    if (ret != 0)
        return ret;
    if (response.getReply() != CMD_PROPERTIES) {
        log_debug(CLOG_PREFIX "resolution init", CLOG_ARGS);
        storeDefaults(this);
        SetIntValue(key::DUPLEX_SUPPORT, 1);
        return 0;
    }
    if (response.processProps(m_store.get()) != QJ_OK) {
        log_debug(CLOG_PREFIX "incomplete properties document", CLOG_ARGS);
        return SL_STATUS_IO_ERROR;
    }

    static const struct {
        const char *key;
        const char *path;
    } required[] = {
        {key::MIRRORIMAGESUPPORT, "advancedImagingFeatures.mirrorImage"},
        {key::NEGATIVEIMAGESUPPORT, "advancedImagingFeatures.negativeImage"},
        {key::COLORDROPOUTSUPPORT, "advancedImagingFeatures.colorDropout"},
        {key::DESCREEN, "advancedImagingFeatures.descreen"},
        {key::TEMPSUPPORT, "advancedImagingFeatures.temperature"},
        {key::COLORSATURATION, "advancedImagingFeatures.saturation"},
        {key::COLORBALANCE, "advancedImagingFeatures.colorBalance"},
        {key::BACKGROUNDREMOVAl, "advancedImagingFeatures.backgroundRemoval"},
        {key::PSSDBRIGHTNESS, "advancedImagingFeatures.brightness"},
        {key::PSSDCONTRAST, "advancedImagingFeatures.contrast"},
    };
    for (const auto &r : required) {
        int value = 0;
        if (response.getJsonBool(r.path, &value) != QJ_OK) {
            log_debug(CLOG_PREFIX "properties document lacks %s", CLOG_ARGS, r.path);
            return SL_STATUS_IO_ERROR;
        }
        SetIntValue(r.key, value ? 1 : 0);
    }
    int value = 0;
    // Optional flags: blank-page removal defaults to off, content source to on.
    response.getJsonBoolDefault("advancedImagingFeatures.blankPageRemoval", 0, &value);
    SetIntValue(key::BLANKPAGEREMOVALSUPPORT, value ? 1 : 0);
    value = 1;
    response.getJsonBoolDefault("advancedImagingFeatures.contentSource", 1, &value);
    SetIntValue(key::CONTENTSOURCESUPPORT, value ? 1 : 0);

    int adf = 0;
    // A missing adf entry leaves adf at 0, so no ADF limits are stored.
    response.getJsonBool("adf", &adf);

    std::vector<int> pairs;
    response.getJsonIntArray("supportedResolutions", &pairs);
    int count = 0;
    int largest = 0;
    // Resolutions come as horizontal and vertical pairs. Only equal pairs are kept, numbered from
    // 1, and an odd last value is dropped. Example: [300,300,600,1200] keeps only 300.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] != pairs[i + 1])
            continue;
        ++count;
        SetIntValue((key::RESOLUTIONS_ + std::to_string(count)).c_str(), pairs[i]);
        if (pairs[i] > largest)
            largest = pairs[i];
    }
    SetIntValue(key::RESOLUTIONS, count);
    log_debug(CLOG_PREFIX "Number of Resolutions = %d", CLOG_ARGS, count);

    int base = 0;
    response.getJsonInt("basicres", &base);
    // Size values are divided by basicres, which is taken as 600 when missing or below 1. Example:
    // maxFbWidth 5100 at 600 gives 8.5.
    if (base < 1)
        base = 600;
    auto limit = [&](const char *key, const char *path) {
        int v = 0;
        response.getJsonInt(path, &v);
        double inches = static_cast<double>(v) / base;
        SetDoubleValue(key, inches);
        log_debug(CLOG_PREFIX "%s Limit: %d %f", CLOG_ARGS, key, v, inches);
    };
    limit(key::FLATBEDHEIGHTLIMIT, "maxFbHeight");
    limit(key::FLATBEDWIDTHLIMIT, "maxFbWidth");
    limit(key::FLATBEDHEIGHTMINLIMIT, "minFbHeight");
    limit(key::FLATBEDWIDTHMINLIMIT, "minFbWidth");
    if (adf) {
        limit(key::ADFHEIGHTLIMIT, "maxAdfHeight");
        limit(key::ADFWIDTHLIMIT, "maxAdfWidth");
        limit(key::ADFWIDTHMINLIMIT, "minAdfWidth");
        limit(key::ADFHEIGHTMINLIMIT, "minAdfHeight");
        // The ADF resolution limit is the largest resolution kept above.
        SetIntValue(key::ADFDPILIMIT, largest);
        log_debug(CLOG_PREFIX "ADF DPI Limit = %d", CLOG_ARGS, largest);
        int duplex = 0;
        response.getJsonBool("duplex", &duplex);
        // Duplex is read only for scanners with an ADF; otherwise DUPLEX_SUPPORT keeps its earlier
        // value.
        SetIntValue(key::DUPLEX_SUPPORT, duplex ? 1 : 0);
    }
    return 0;
}
