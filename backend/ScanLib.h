// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_SCANLIB_H
#define TESSEL_BACKEND_SCANLIB_H

// The scan session behind one SANE handle: opens the device, keeps the
// option store, reads the scanner's capabilities and runs scans, turning
// every outcome into a SANE status.

#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/DemonDependency.h"
#include "backend/ScanSettings.h"
#include "backend/config/CLogger.h"
#include "backend/config/ScannerModel.h"
#include "backend/transport/NetPageResult.h"

class ConfigReader;
class SaneConfReader;
class ICommand;
class ICommunication;
struct TransportIdentity;
class CResponseBase;
class CSources;
class ImagePipeline;
class ReadPump;

// SANE status values used as the session's results.
enum SLStatus {
    SL_STATUS_GOOD = 0,
    SL_STATUS_UNSUPPORTED = 1,
    SL_STATUS_CANCELLED = 2,
    SL_STATUS_DEVICE_BUSY = 3,
    SL_STATUS_INVAL = 4,
    SL_STATUS_EOF = 5,
    SL_STATUS_JAMMED = 6,
    SL_STATUS_NO_DOCS = 7,
    SL_STATUS_COVER_OPEN = 8,
    SL_STATUS_IO_ERROR = 9,
    SL_STATUS_NO_MEM = 10,
    SL_STATUS_ACCESS_DENIED = 11
};

// Where a transport result comes from, for statusOfTransport.
enum class TransportStep {
    Command,  // a command of the scan's start (wake, lock, start)
    Start,    // the transport's openDevice or start at the scan's start
    Read      // a readBand of the page
};

// The session's status for a transport result (TR_*, or a scan record's
// status passed up by readBand). Command: success GOOD, a failed allocation
// NO_MEM, anything else IO_ERROR. Start: a scan that could not run
// (TR_OPEN_FAILED) CANCELLED, a page the scan cannot have made
// (TR_READ_ERROR) IO_ERROR, no memory NO_MEM, an empty feeder NO_DOCS,
// anything else GOOD (the
// commands that follow find a device that is not there). Read: the page's
// end (TR_NO_MORE_DATA) EOF; no memory (TR_MISSING_ARGUMENT from the
// decoder, TR_NO_MEMORY) NO_MEM; a device gone (4), a paper jam (5) or an
// aborted scan (3, 144) CANCELLED; a failed read IO_ERROR; anything else
// GOOD (bytes handed out).
int statusOfTransport(int result, TransportStep step);

class ScanLib : private CLogger {
public:
    // Creation of the session's outside parts. They are process-wide and
    // replaceable: a test installs functions that hand out scripted parts.
    //  - transport factory: creates the transport for a device name
    //    (ownership passes to the session) and tells what it knows of the
    //    scanner (TransportIdentity); NULL means "cannot open";
    //  - scanner lister: fills a heap array of heap strings with the raw
    //    device entries of every reachable scanner, 0 on success;
    //  - pipeline factory: creates the image stages of a session.
    typedef ICommunication *(*TransportFactory)(const char *name, void *conf,
                                                TransportIdentity *identity);
    typedef int (*ScannerLister)(char ***list, int *count, void *conf);
    typedef ImagePipeline *(*PipelineFactory)();
    //  - family query: asks the network scanner at an address for its
    //    family ID and device name (Device::queryFamily).
    typedef int (*FamilyQuery)(const std::string &address, const std::string &manufacturer,
                               std::string &name, int oemByte, const SaneConfReader *conf);
    static void SetTransportFactory(TransportFactory factory);
    static void SetScannerLister(ScannerLister lister);
    static void SetPipelineFactory(PipelineFactory factory);
    static void SetFamilyQuery(FamilyQuery query);
    static TransportFactory GetTransportFactory();
    static ScannerLister GetScannerLister();
    static PipelineFactory GetPipelineFactory();

    // The backend name normally comes from the library's own file name
    // (libsane-<name>.so...). When this code is linked into a program
    // instead, a name can be given here; NULL restores the file-name lookup.
    static void OverrideBackendName(const char *name);

    ScanLib();
    ~ScanLib();
    ScanLib(const ScanLib &) = delete;
    ScanLib &operator=(const ScanLib &) = delete;

    // GOOD; UNSUPPORTED: no backend configuration, feature file or image
    // pipeline; DEVICE_BUSY: no transport, the USB device did not open, or
    // the scanner lists no resolution; NO_MEM: no command set for the model;
    // IO_ERROR: the wake-up or a Quor properties exchange failed (one that
    // failed with a session status gives that status); CANCELLED.
    int Open(const char *name);
    // GOOD once the scan runs; INVAL: profile or user name not valid;
    // IO_ERROR: parts missing or a command or read failed; CANCELLED; or the
    // scanner's refusal (CheckScanSettings, the lock and start replies
    // through MapToSLSTATUS). The settings are the session's until the
    // next start: the command sets and the transport take them from here.
    int Start(const ScanSettings &settings);
    // The settings of the last start (as the scan uses them: a feeder page
    // of a full Letter width is cut to 215 mm at 300 dpi and more).
    const ScanSettings &Settings() const { return m_settings; }
    // The settings the scanner's panel chose during the last open, once:
    // the option code makes them the option values.
    std::optional<PanelSettings> TakePanelSettings();
    // What the network page read last turned out to be (its size and the
    // resolution of its pixels); none on USB and before a network page.
    std::optional<NetPageResult> NetPage() const;
    // GOOD with *len bytes; EOF at the end of the image; CANCELLED; INVAL:
    // bad arguments or no scan parts; NO_MEM or IO_ERROR from the read; a
    // status that ended the scan earlier, until the next start. Once the
    // page is pumped (SetIoMode(true) or GetSelectFd), the bytes come from
    // the pump's queue: at once (GOOD with 0 bytes when nothing is there)
    // with non-blocking reads, else after READ_PATIENCE_MS at most.
    int AcquireImage(unsigned char *buf, int max, int *len);
    // A blocking read of a pumped page waits this long for bytes before it
    // answers GOOD with none (the front end looks at its Stop button).
    static constexpr long READ_PATIENCE_MS = 300;
    // Switches the reads of the started page between waiting for the
    // device and answering with what is ready (maybe nothing). Non-blocking
    // reads start the page's read pump. GOOD; UNSUPPORTED when the pump's
    // pipe cannot be made; NO_MEM when its thread cannot start. Each start
    // begins blocking and unpumped.
    int SetIoMode(bool nonBlocking);
    // GOOD with *fd readable while bytes or the end of the page wait; it
    // starts the page's read pump. INVAL without fd; UNSUPPORTED, NO_MEM as
    // SetIoMode. The descriptor stays the session's (the front end never
    // closes it) and valid until the session ends.
    int GetSelectFd(int *fd);
    // Stops the page's read pump, drops what it queued and makes reads
    // blocking and unpumped again (every start does this first).
    void StopReadPump();
    // A call that works on the session beside a pumped page (options,
    // parameters) pauses the pump first and resumes it after: the pump's
    // thread is the session's reader while it runs.
    void PauseReadPump();
    void ResumeReadPump();
    // Always 0.
    int Cancel();
    // Cancel's result (0).
    int CancelAndFlush();
    // The part of sane_cancel that may run anywhere: in a signal handler or
    // beside a call of this session in another thread. It only records the
    // request (async-signal-safe) and tells whether the session is idle, in
    // which case the caller ends the scan itself with CancelAndFlush. A
    // request made while the session is busy is carried out by the busy
    // call at its next step (sane_read then returns CANCELLED).
    bool RequestCancel();
    // sane_cancel on this session. It may run in a signal handler, so it
    // only records the request and, when no call of the session is running,
    // wakes the session's cancel thread (sem_post), which ends the scan
    // under the session lock. A running call carries the request out itself.
    void CancelFromFrontEnd();
    // Waits until the cancel thread has handled every wake-up so far (tests,
    // and callers that need the cancel done before they go on).
    void WaitForCancelThread();
    // Held by every call of the session's front end (option control,
    // parameters, start, read, close) and by the cancel thread while it
    // ends a scan, so that the two never work on the session at once.
    std::recursive_mutex &WorkLock() { return m_work; }
    bool IsCancelRequested() const { return m_cancelAsked.load() != 0; }
    void AbortScanOperation();
    // GOOD; UNSUPPORTED: the scan area is empty or under an inch, or the
    // feeder is missing, cannot preview or cannot take the resolution;
    // NO_DOCS, JAMMED, COVER_OPEN: the feeder's state; DEVICE_BUSY: a busy
    // Quor scanner.
    int CheckScanSettings();
    // The transport's result of the unlock command: 0 sent, 20 the device
    // has no unlock, TR_MISSING_ARGUMENT without a transport, else failed.
    int Unlock();
    // The status of a device reply code: 129 INVAL; 130, 131 DEVICE_BUSY;
    // 132 to 134 IO_ERROR; 136 INVAL for start, DEVICE_BUSY for lock, else
    // GOOD; 137 NO_MEM; any other code GOOD.
    int MapToSLSTATUS(int deviceStatus, int commandId);

    // What the backend holds from sane_init to sane_exit: a use of curl's
    // process state (set up once, not at every open); at the end the
    // network address book is emptied too.
    static void BeginBackend();
    static void EndBackend();

    // 0 with the list filled; 17 when the backend configuration cannot be
    // loaded; 1 without a scanner lister; else the lister's result.
    static int GetScanners(char ***list, int *count);
    // Writes the backend configuration file path into buf (size bytes);
    // leaves it empty when the backend name cannot be found.
    static void GetBackendName(char *buf, int size);

    // The family query's answer for the scanner at address: its family ID
    // (name filled), or a negative value; -1 without a transport or backend
    // configuration.
    int queryFamilyIdAndName(const std::string &address, std::string &name);
    static bool isValidName(const char *text);

    // The generation of the session's model (Quor or classic), told by the
    // family ID or the usb line before the feature file is read.
    void SetQuorFlag(bool flag);
    bool IsQuor() const { return m_model.isQuor(); }
    // The session's scanner model, read from the feature file at open (and
    // from the store given to SetConfigReader).
    const ScannerModel &Model() const { return m_model; }
    // Reads the model again from the store, keeping the generation: for a
    // store whose model keys were set by hand (tests).
    void ReadModel();
    void setIpFlagFirst(int flag) { m_ipFirst = flag; }
    int getIpFlagFirst() const { return m_ipFirst; }

    // Replace a part; the old one is deleted.
    void SetIO(ICommunication *transport);
    void SetComm(ICommand *command);
    void SetConfigReader(ConfigReader *store);
    void SetPipeline(ImagePipeline *pipeline);
    ConfigReader *GetConfigReader() const { return m_store.get(); }
    ICommunication *GetIO() const { return m_comm.get(); }
    ICommand *GetComm() const { return m_command.get(); }

    // Option store access; absent store or key gives 0, 0.0 or NULL. The
    // setters give 1 for a new key, 2 for a replaced value, 0 without a
    // store; the list getters 1 when the list was copied, else 0.
    int GetIntValue(const char *key);
    int SetIntValue(const char *key, int value);
    double GetDoubleValue(const char *key);
    int SetDoubleValue(const char *key, double value);
    const char *GetStringValue(const char *key);
    int SetStringValue(const char *key, const char *value);
    int GetIntListValue(const char *key, std::map<std::string, int> &out);
    int SetIntListValue(const char *key, const std::map<std::string, int> &list);
    int GetDoubleListValue(const char *key, std::map<std::string, double> &out);
    int SetDoubleListValue(const char *key, const std::map<std::string, double> &list);
    int GetStringListValue(const char *key, std::map<std::string, std::string> &out);
    int SetStringListValue(const char *key, const std::map<std::string, std::string> &list);
    void *GetListValue(const char *name);

    // Device properties.
    void LoadScanDeviceProperties();
    void LoadScanSizes();
    // 0; the transport's code when the exchange failed
    // (TR_MISSING_ARGUMENT without a transport); SL_STATUS_IO_ERROR for an
    // incomplete properties document.
    int LoadScanDevicePropertiesQuor();
    void addResolutions(int count, CSources *source);
    void updateADFDpiLimit(CSources *source);

    // A Quor job sends its pages in one tagged stream: true after a page's
    // end when another page of the job follows in it.
    bool JobPageFollows() const;
    // The start of the page that follows in the job (no device talk): the
    // end of the last page, held for its reads, is let go. False when no
    // page follows (the start is a scan of its own).
    bool NextPageOfJob();

    int GetOperationStatus() const { return m_opStatus; }
    int IsScanInProgress() const { return m_scanInProgress; }

private:
    // Counts the session's calls that are running (sane_start, sane_read,
    // sane_cancel's own work) for RequestCancel.
    class CallGuard {
    public:
        explicit CallGuard(std::atomic<int> &calls) : m_calls(calls) { ++m_calls; }
        ~CallGuard() { --m_calls; }
        CallGuard(const CallGuard &) = delete;
        CallGuard &operator=(const CallGuard &) = delete;

    private:
        std::atomic<int> &m_calls;
    };
    // Takes a pending cancel request: true when there was one.
    bool takeCancelRequest() { return m_cancelAsked.exchange(0) != 0; }
    // Ends a scan that a cancel request stopped: abort and drain when a scan
    // is in progress, otherwise the device is only closed.
    void endCancelledScan();
    // Gives a USB transport the request flag so that its waits end early.
    void watchTransport();
    CResponseBase *newResponse();
    // What the image stages are set up with: the scan's settings, with the
    // geometry of the page the network transport read.
    ScanSettings imageSettings();
    bool cancelled(bool closeDevice);
    void releaseParts();

    // The steps of Start, in order. Each gives SL_STATUS_GOOD to go on, or
    // the status Start ends with (SL_STATUS_NO_MEM where the transport ran
    // out of memory, SL_STATUS_IO_ERROR for its other failures).
    int startSteps();
    // USB, not a cached page: a full Letter width at 300 dpi and more is
    // scanned 215 mm wide; the command set gets the changed settings.
    void trimLetterWidth();
    int checkJobNames();  // SL_STATUS_INVAL for a profile or user name that cannot be sent
    int openForScan(bool &bypass);  // bypass: the pages are already cached, no device talk
    int startOnScanner();           // wake, check the settings, lock, start
    int wakeScanner();
    int lockScanner();
    int startScan();
    // The transport's start (ICommunication::start): the network job, or the
    // USB page's first read once the scanner has accepted the start.
    int startTransport();

    // The steps of AcquireImage.
    // The read loop itself: transport reads, the image stages, processed
    // bytes out. In the pump's thread (pumped) it never ends a cancelled
    // scan: it gives CANCEL_SEEN, and the front end's read ends the scan
    // once the pump has been joined; it also hands out what it has when the
    // pump is being stopped.
    int readDirect(unsigned char *buf, int max, int *len, bool pumped);
    // A read of a pumped page: from the pump's queue.
    int readPumped(unsigned char *buf, int max, int *len);
    // Starts the page's read pump. SL_STATUS_GOOD, UNSUPPORTED, NO_MEM.
    int startPump();
    // Runs the pump's thread on readDirect. false: no thread.
    bool runPump();
    // What the pump's loop ends with when it saw a cancel request.
    static constexpr int CANCEL_SEEN = -1;
    // A cancel request or a cancelled read; in the pump the request stays
    // for the call that carries it out.
    bool cancelSeen(bool pumped);
    int endCancelledRead();  // ends a cancelled scan: SL_STATUS_CANCELLED
    // True when the read is answered without the scanner (a cancel, lines
    // left at the end of the image, an earlier end); status is the answer.
    bool answerWithoutReading(unsigned char *buf, int max, int *len, int &status, bool pumped);
    int bytesToRead(int max);  // whole lines for max bytes, less what is held
    // SL_STATUS_GOOD for data (read on), else the status a readBand
    // result ends the read with.
    int readImageEnd(int r);
    // Hands out what the pipeline holds; settles the end of the image.
    int handOutRead(int result, unsigned char *buf, int max, int *len);

    // The steps of Open, in order. Each gives SL_STATUS_GOOD to go on, or
    // the status Open fails with; a cancel seen at the end of a step gives
    // SL_STATUS_CANCELLED.
    struct OpenState {
        const char *name;
        bool usb;
        int vid;  // 0xFFFF on the network
        int pid;
        std::string address;  // network: the scanner's address as the transport found it
    };
    void resetForOpen();
    int loadBackendConf(OpenState &open);     // UNSUPPORTED: no backend configuration
    int connectDevice(OpenState &open);       // DEVICE_BUSY: no transport, or USB open failed
    int loadFeatureFile(OpenState &open);     // UNSUPPORTED: no feature file for the model
    int createCommandParts(OpenState &open);  // UNSUPPORTED: no pipeline; NO_MEM: no command set
    int clearPendingData(OpenState &open);
    int wakeScanner(OpenState &open);  // IO_ERROR: the wake-up failed
    int
    loadProperties(OpenState &open);  // Quor failure: its status if a session status, else IO_ERROR
    int finishOpen(OpenState &open);  // DEVICE_BUSY: the scanner lists no resolution

    // The session's parts, owned here. The transport and the command set
    // point at the store and at each other; releaseParts() detaches them
    // before they go.
    std::unique_ptr<ConfigReader> m_store;
    std::unique_ptr<ImagePipeline> m_pipeline;
    std::unique_ptr<ICommand> m_command;
    std::unique_ptr<ICommunication> m_comm;
    std::unique_ptr<SaneConfReader> m_conf;
    DemonDependency m_demon;
    ScanSettings m_settings;
    volatile int m_opStatus;
    // What the transport answered after the last band read: another page of
    // the job follows the one that ended. Written on the reading thread (the
    // read pump's, if any), looked at once that thread is paused or joined.
    bool m_jobPageFollows = false;
    int m_scanInProgress;
    volatile int m_cancelRequested;
    int m_jobBroken;      // a read failed inside the job: the scanner gets the abort
    int m_readCancelled;  // sane_cancel ended the scan: reads say so until the next start
    // A scan the scanner may still be running: one in progress, or one a
    // read failure broke off.
    bool scanToStop() const { return m_scanInProgress == 1 || m_jobBroken != 0; }
    std::atomic<int> m_cancelAsked;
    std::atomic<int> m_calls;
    ScannerModel m_model;
    int m_ipFirst;
    // The cancel thread: woken through a semaphore (async-signal-safe),
    // counts its wake-ups for WaitForCancelThread.
    void cancelThreadLoop();
    std::recursive_mutex m_work;
    sem_t m_cancelWake;
    std::atomic<bool> m_stopCancelThread;
    std::atomic<unsigned> m_cancelPosted;
    unsigned m_cancelHandled;
    std::mutex m_cancelDoneLock;
    std::condition_variable m_cancelDone;
    std::thread m_cancelThread;
    // The read pump of a page a front end polls; made at the first
    // request, kept (with its descriptor) as long as the session.
    std::unique_ptr<ReadPump> m_pump;
    bool m_pumped = false;       // the page's reads come from the pump
    bool m_nonBlocking = false;  // reads of the pumped page do not wait
};

#endif
