// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_ICOMMUNICATION_H
#define TESSEL_BACKEND_TRANSPORT_ICOMMUNICATION_H

#include <atomic>
#include <optional>
#include <string>

#include "backend/transport/NetPageResult.h"

class DataBuffer;
class ImageData;
class ICommand;
class CResponseBase;
class ConfigReader;
class ScannerModel;
struct ScanSettings;

// Result codes shared by every transport. Negative values are passed through
// unchanged from the USB library adapter.
enum TransportResult {
    TR_SUCCESS = 0,
    TR_NO_MORE_DATA = 1,      // no more data / the job did not complete
    TR_MISSING_ARGUMENT = 2,  // missing argument or object
    TR_DEVICE_NOT_OPEN = 4,
    TR_INVALID_COMMAND = 5,  // the command object could not build the command
    TR_NO_ENDPOINT = 6,
    TR_DEVICE_NOT_PRESENT = 7,
    TR_OPEN_FAILED = 8,
    TR_CONFIG_PERMISSION = 9,
    TR_CLAIM_FAILED = 10,
    TR_NO_MEMORY = 11,  // an allocation failed
    TR_CLOSE_FAILED = 12,
    TR_RELEASE_FAILED = 13,
    TR_WRITE_ERROR = 14,
    TR_READ_ERROR = 15,
    TR_CONTINUE = 18,       // readBand: nothing handed out this time, the page goes on (call again)
    TR_NOT_SUPPORTED = 20,  // the transport cannot carry this command to its scanner
    TR_CACHED_PAGES = 19,   // deliver cached pages, do not talk to the device
    TR_WOULD_BLOCK = 21,    // no image bytes are ready yet: a non-blocking read, or a blocking
                            // read that has waited its patience (call again)
    TR_NO_DOCS = 22         // a feeder job delivered its last page: the feeder is empty
};

// Default time-out of the two-argument Read, in milliseconds.
static const long TR_DEFAULT_READ_TIMEOUT_MS = 75000;

// What a transport knows of its scanner when it is made (Device::CreateInstance):
// a USB scanner's ids, or a network scanner's address and the family it
// announced. The session picks the model's feature file by it.
struct TransportIdentity {
    bool usb = false;
    int vid = -1;  // USB only; -1 when the device is not attached
    int pid = -1;
    std::string address;  // network only; "" when discovery did not find it
    int familyId = -1;    // network only; -1 when not announced
};

// Transport interface of one scan session: the link to its scanner. How the
// scanners are found is not part of it (Device's lister), nor is what only
// one kind of scanner has (USB ids, network address): the concrete classes
// give that where the kind is known.
class ICommunication {
public:
    virtual ~ICommunication() {}
    // The next band of the page: TR_SUCCESS with *length bytes,
    // TR_NO_MORE_DATA at its end, TR_CONTINUE or TR_WOULD_BLOCK with none
    // yet, or a failure.
    virtual int readBand(int *length, DataBuffer *out, ImageData *attrs) = 0;
    virtual int setDevice(char *deviceName) = 0;
    virtual int openDevice() = 0;
    // The scan begins: the transport keeps its own copy of its settings
    // until the next start. The network job runs here; a USB transport
    // begins reading the page (the scanner has accepted the start command).
    virtual int start(const ScanSettings &settings) = 0;
    virtual int closeDevice() = 0;
    virtual int writeCommand(int commandId, CResponseBase *response) = 0;
    virtual int setCommand(ICommand *command) = 0;
    virtual ICommand *getCommand() = 0;
    // Long waits end early once *flag is non-zero (the session's cancel
    // request; NULL: not watched). The flag outlives the transport.
    virtual void watchCancel(const std::atomic<int> *flag) = 0;
    // Lets go of the page in hand: USB stops the page stream's thread (the
    // device may be talked to again), the network drops the decoded page.
    // wholeJob: the pages of the job not handed out yet go too (USB: the
    // page cache; network: the job's page files), so that a cancelled job
    // is not continued by the next start.
    virtual void cancel(bool wholeJob) = 0;
    // The scanner's model record and the session's option store (NULL:
    // none). Given when the session has read the feature file, and again
    // when the generation is learnt later. The transport keeps a copy of
    // what it needs of the model; the store must outlive the transport or
    // be replaced.
    virtual void setModel(const ScannerModel &model, ConfigReader *store) = 0;
    // A page whose size the transport learnt from the page itself: the
    // network page read last, whole; none before the first page of the
    // session, and none once a job or page failed to start or decode (until
    // the next page has been read). A USB page has the size that was asked
    // for, so USB has none.
    virtual std::optional<NetPageResult> lastPage() const = 0;
    // The page whose end the last readBand reached is followed by another
    // page of the same job, which the transport holds for the next start
    // (a Quor job's pages come one after the other in one stream). Asked
    // after each readBand, on the thread that read.
    virtual bool jobPageFollows() const = 0;
};

#endif
