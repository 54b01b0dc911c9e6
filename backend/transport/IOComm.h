// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_IOCOMM_H
#define TESSEL_BACKEND_TRANSPORT_IOCOMM_H

// USB transport of one scan session: finds the scanners through UsbWrapper,
// opens and claims the scanner's interface, sends ESC commands and reads
// their replies, scan records and image data.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "backend/ScanSettings.h"
#include "backend/config/CLogger.h"
#include "backend/image/ScanRecordDataMgr.h"
#include "backend/transport/ICommunication.h"
#include "backend/transport/PageStream.h"
#include "backend/transport/ParseNetworkScanData.h"
#include "backend/transport/UsbWrapper.h"

class CResponseQuor;

class IOComm : public virtual ICommunication, private CLogger {
public:
    // Sizes of the transfers.
    static const int CHUNK_SIZE = 8192;
    static const int REPLY_BUFFER_SIZE = 55122;
    static const int IMAGE_PIECE_SIZE = 16384;
    static const unsigned COMPRESSED_BUFFER_SIZE = 42000000;
    static constexpr long CLEAR_TIMEOUT_MS = 100;
    static constexpr long CONSUME_TIMEOUT_MS = 5000;
    // A drain ends after this long without data (CONSUME_TIMEOUT_MS at most).
    static constexpr long DRAIN_QUIET_MS = 300;
    // Step of a read that watches for a cancel request.
    static constexpr long WATCH_STEP_MS = 250;
    // A blocking readBand that has had no image data for this long gives
    // TR_WOULD_BLOCK, so that sane_read returns with 0 bytes: front ends
    // with blocking reads look at their Stop button only between reads.
    // The device's time-out (TR_DEFAULT_READ_TIMEOUT_MS) counts on across
    // those returns: a device that stays quiet that long fails the page.
    static constexpr long READ_PATIENCE_MS = 300;
    // A page as it comes from the device (compressed bands, or records of
    // a cached job) may take at most this multiple of its decoded size,
    // plus the slack; a page that goes on past it ends as a read failure.
    static constexpr unsigned PAGE_LIMIT_FACTOR = 4;
    static constexpr size_t PAGE_LIMIT_SLACK = 1 << 20;

    IOComm();
    // Uses the given adapter (owned from now on); for tests and for
    // adapters loaded from other places.
    explicit IOComm(UsbWrapper *usb);
    virtual ~IOComm();
    IOComm(const IOComm &) = delete;
    IOComm &operator=(const IOComm &) = delete;

    // Results: TR_SUCCESS; TR_DEVICE_NOT_OPEN when the device cannot be
    // opened; TR_NO_ENDPOINT; TR_WRITE_ERROR.
    // The byte link to the device (virtual: tests script the device).
    virtual int Write(unsigned char *data, int length);
    // Results: TR_SUCCESS with *length the bytes read; TR_DEVICE_NOT_OPEN;
    // TR_NO_ENDPOINT; TR_READ_ERROR (no buffer, time-out, failed transfer;
    // *length 0).
    int Read(unsigned char *buffer, int *length);  // TR_DEFAULT_READ_TIMEOUT_MS
    virtual int Read(unsigned char *buffer, int *length, long timeoutMs);
    // One piece of the page. Results: TR_SUCCESS with *length image bytes
    // (possibly 0); TR_WOULD_BLOCK with none (non-blocking: nothing ready;
    // blocking: nothing for READ_PATIENCE_MS); TR_NO_MORE_DATA at the end
    // of the page; TR_MISSING_ARGUMENT
    // without length or out; TR_READ_ERROR (cached page unreadable, page
    // start record outside the page); Read's results; the status of a scan
    // record other than 0 (2, out of memory, also for a failed allocation
    // here); of a Quor scanner the parser's NSD_* result.
    int readBand(int *length, DataBuffer *out, ImageData *attrs) override;
    // Takes over the name (a new[] block, released with delete[]).
    // Results: TR_SUCCESS; TR_MISSING_ARGUMENT for NULL.
    int setDevice(char *deviceName) override;
    // The device's ids; -1 before the device has been opened.
    int getVid();
    int getPid();
    // The ids of the selected device as attached now (-1, -1 when it is
    // not), without opening it.
    void attachedIds(int *vid, int *pid);
    // Lists the supported scanners (malloc'ed array of malloc'ed names; the
    // caller frees both). Results: TR_SUCCESS (also for none);
    // TR_MISSING_ARGUMENT without names, count or USB library, or when a
    // device cannot be opened; TR_NO_MEMORY.
    // Used by Device's lister; not part of a session's transport.
    int getScanners(char ***names, int *count, void *conf);
    // Results: TR_SUCCESS; TR_CACHED_PAGES when pages of a feeder job are
    // waiting; TR_DEVICE_NOT_PRESENT; TR_OPEN_FAILED; TR_CONFIG_PERMISSION;
    // TR_CLAIM_FAILED; the library's negative result of a failed claim or
    // kernel driver detach.
    int openDevice() override;
    // The scan's start, once the scanner has accepted the start command:
    // keeps the scan's settings (setScanSettings) and begins reading the
    // page (readAndDecompressData, then consumeScannerData), unless openDevice
    // found the job's pages cached (no device talk). Results: TR_SUCCESS;
    // TR_NO_MEMORY when the page's reading thread cannot be started;
    // TR_READ_ERROR when the page cannot be decoded or a cached job broke off.
    int start(const ScanSettings &settings) override;
    // Keeps the scan's settings (page geometry, source, depth) for the
    // reads of this scan; reads block until setNonBlocking says otherwise.
    void setScanSettings(const ScanSettings &settings);
    // Results: TR_SUCCESS (also when not open); TR_RELEASE_FAILED;
    // TR_CLOSE_FAILED.
    int closeDevice() override;
    // Results: those of getNameDev.
    int getProductName(char *buffer, int size);
    int getVendorName(char *buffer, int size);
    // Sends the command and, for ids 1..9, reads the reply into response (an
    // own one when NULL). After an abort (id 0) the data the scanner still
    // sends is drained (drain) where the model leaves data pending. Results: TR_SUCCESS;
    // TR_MISSING_ARGUMENT without a command object; TR_INVALID_COMMAND; TR_WRITE_ERROR;
    // TR_NO_MEMORY; Read's results; TR_READ_ERROR for a JSON payload past its limit; the reply's
    // command id when the last of three replies answered another command.
    int writeCommand(int commandId, CResponseBase *response) override;
    // Results: TR_SUCCESS.
    int setCommand(ICommand *command) override;
    ICommand *getCommand() override;
    // Keeps the generation and whether feeder jobs are read ahead into the
    // page cache; reads the other values it needs from the store. The first
    // model given to an open device whose model leaves data pending reads
    // that data away (up to a job end record, CLEAR_TIMEOUT_MS quiet).
    void setModel(const ScannerModel &model, ConfigReader *store) override;
    // Starts streaming a compressed page (nothing to do, 0, for other
    // pages): a thread of the transport reads its bands and decodes each as
    // it arrives, and readBand hands out the lines. A feeder job that is
    // cached (cachesJob) is streamed the same way, compressed or not: the
    // thread hands out its first page as it arrives and reads the later
    // pages into the page cache for the next starts; the first page ends
    // once the whole job has been read (the device is the thread's until
    // then), and fails where the job broke off. It returns at once.
    // Results: 0; 1 when a page of this geometry cannot be decoded;
    // TR_NO_MEMORY when the thread cannot be started.
    int readAndDecompressData();
    // Reads a feeder job whole into the page cache where the job is cached
    // and is not being streamed. Results: 0; 1 when the job broke off (see
    // readImagesIntoFiles).
    int consumeScannerData();
    // A USB page has the size asked for: none learnt from the page.
    std::optional<NetPageResult> lastPage() const override { return std::nullopt; }
    bool jobPageFollows() const override { return m_jobPageFollows; }

    // which: 98 vendor, 99 product. Results: 0; TR_MISSING_ARGUMENT without
    // a device; 96 (vendor) or 97 (product) when the device has no such
    // string.
    int getNameDev(usb_device *dev, usb_dev_handle *handle, char *buffer, int size, int which);
    // Fills out with length bytes of the device's data. Results: TR_SUCCESS;
    // TR_NO_MEMORY; Read's results.
    int fetchData(unsigned length, unsigned char *out);
    // One ESC record, header and data (*message malloc'ed; the caller frees
    // it). Results: TR_SUCCESS; TR_MISSING_ARGUMENT; TR_NO_MORE_DATA when the
    // header is not a record header; TR_NO_MEMORY; fetchData's results.
    int fetchMessage(unsigned char **message, unsigned *length);
    // Reads a feeder job's pages into the page cache. Results: 0 when the
    // job was read to its end; 1 otherwise.
    int readImagesIntoFiles();
    // Decodes the Dozezo bands of a page into the page buffer. Results: 0; 1
    // for a page that cannot be decoded.
    int decompressDozezoPage(unsigned char *data, unsigned length);
    void clearData();
    // Reads and drops what the device sends until it has been quiet for
    // DRAIN_QUIET_MS (CONSUME_TIMEOUT_MS at most); the last read's status.
    int drain();
    // Long reads end early once *flag is non-zero (the session's cancel
    // request; NULL: not watched). The flag outlives the transport.
    void watchCancel(const std::atomic<int> *flag) override { m_cancelWatch = flag; }
    // Stops the page stream (stopPageStream); wholeJob: dropCachedJob.
    void cancel(bool wholeJob) override;
    // A cancelled job's pages are not handed out later: the page cache and
    // the decoded page are dropped.
    void dropCachedJob();
    // Ends the page being streamed, if any: its thread is stopped (within
    // a read step) and joined, what it decoded is dropped. The device may
    // then be talked to again (abort, drain, unlock).
    void stopPageStream() { m_stream->stop(); }
    // True while a compressed page is streamed and not all of it (or its
    // outcome) has been handed out.
    bool pageStreaming() const { return m_stream->active(); }
    // Readable while streamed bytes or the page's end wait; -1 when the
    // descriptor could not be made. It lives as long as the transport.
    int selectFd() const { return m_stream->selectFd(); }
    // With on, readBand of a streamed page gives TR_WOULD_BLOCK instead of
    // waiting when nothing is ready.
    void setNonBlocking(bool on) { m_nonBlocking.store(on); }
    // Results: TR_SUCCESS when the selected device (or one with its ids) is
    // attached; TR_DEVICE_NOT_PRESENT.
    int isSelectedDeviceActive();
    // Results: 1 when a device with the ids of the selected one is attached;
    // 0.
    int isDevicePresent();
    // Results: 0.
    int changeUSBDeviceInfo();

    const char *getBusName() const { return m_busName; }
    const char *getDevName() const { return m_devName; }
    bool isCachedPageMode() const { return m_cachedPageMode != 0; }

    // The transport's own stream decoder of Quor scan data, page cache of
    // feeder jobs and progress display: each session has its own, so that
    // two scanners scanning at once in one process never see each other's
    // data.
    ParseNetworkScanData &scanDataParser() { return m_nsdParser; }
    ScanRecordDataMgr &pageCache() { return m_pageCache; }
    ScanReadStatusDisplayMgr &statusDisplay() { return m_display; }

    // Record status values of a scan record (byte 8).
    static const char *recordStatusText(int status);

protected:
    // Marks the transport open without a device; lets tests drive the data
    // paths through an overridden Read.
    void markOpenForTest() { m_openState = 1; }
    // A long read gives up: the session asked to cancel, or the page
    // stream is being stopped (an overridden Read looks at it too).
    bool readGivenUp() const { return cancelRequested() || m_stream->stopFlag().load() != 0; }
    // Read tells a time-out (the device sent nothing within the read's
    // time) from other failures through this; an overridden Read sets it
    // too when it stands for a quiet device.
    void setReadTimedOut(bool yes) { m_readTimedOut.store(yes); }
    // How long the device may stay quiet inside a page (tests shorten it).
    void setDeviceTimeout(long ms) { m_deviceTimeoutMs = ms; }

private:
    // Does the device qualify on interface i of its first configuration?
    static bool interfaceQualifies(usb_device *dev, int i);
    static bool isScanRecord(const unsigned char *bytes, int length);
    void releaseDecompressed();
    unsigned char *acquirePageBuffer(size_t bytes, bool *fresh);
    void dropPageBuffer();
    int getOption(const char *key);
    // The settings of the scan (start).
    const ScanSettings &scanSettings() const { return m_settings; }
    bool cancelRequested() const { return m_cancelWatch != nullptr && m_cancelWatch->load() != 0; }
    // The most bytes one page may take from the device (see above).
    size_t pageByteLimit();
    // The page arrives as Dozezo bands: compression asked for a grey or
    // colour scan (1-bit pages always come as plain data).
    bool compressedPages();
    // The whole feeder job is read ahead into the page cache (classic
    // scanners only: a Quor scanner ends its pages in the tagged stream).
    bool cachesJob();
    // The oldest cached page (caller frees it): 0, 1 when none is left,
    // 15 when it cannot be read.
    int takeCachedPage(unsigned char **page, unsigned *size);
    // A page taken from the page cache (malloc'ed there).
    typedef std::unique_ptr<unsigned char, void (*)(void *)> PageBytes;
    // takeCachedPage for the session's one cached page, held in *page; 1
    // once it has been given.
    int takeSessionPage(PageBytes *page, unsigned *size);
    // Forgets the bytes that fetchData kept for later.
    void dropCarry();
    // Reads the payload of a Quor reply behind its header (reply: the
    // REPLY_BUFFER_SIZE buffer, got bytes of it read) into quor.
    // Results: TR_SUCCESS; TR_READ_ERROR past kMaxJsonPayload; TR_NO_MEMORY;
    // Read's results.
    int readReplyPayload(CResponseQuor *quor, unsigned char *reply, int got);

    // The steps of readBand; each gives readBand's result.
    // The next piece of the decoded page (decoding the cached page first).
    int handOutDecodedPiece(int *length, DataBuffer *out);
    // Decodes the session's cached page into the page buffer.
    int decodeCachedPage();
    // The session's cached page as a whole.
    int handOutCachedPage(int *length, DataBuffer *out);
    // Reads one chunk (none while the Quor parser holds data); Read's
    // result, or TR_WOULD_BLOCK after READ_PATIENCE_MS without data while
    // the device's time-out has not run out.
    int readImageChunk(unsigned char *chunk, int *got);
    // Strips the Quor framing of the chunk and hands out its image bytes.
    int handOutQuorData(const unsigned char *chunk, int got, int *length, DataBuffer *out);
    // The status of a scan record (a page start record sets the page's
    // geometry in attrs).
    int pageRecordStatus(unsigned char *chunk, int got, ImageData *attrs);
    // Strips the image record headers of the chunk and hands out the data.
    int handOutPlainData(const unsigned char *chunk, int got, int *length, DataBuffer *out);
    // The next piece of a streamed page: TR_SUCCESS (with 0 bytes when a
    // blocking wait saw the cancel request), TR_WOULD_BLOCK, TR_NO_MORE_DATA
    // at its end, TR_READ_ERROR or TR_NO_MEMORY where it broke off.
    int handOutStreamedPiece(int *length, DataBuffer *out);
    // The page stream's producer (runs in the stream's thread): reads the
    // page's chunks up to its end record and decodes its bands into the
    // stream. Results: 0 for a whole page; TR_READ_ERROR (read failed or
    // given up, page past limit bytes, a band that cannot be decoded, an
    // error record); TR_NO_MEMORY.
    int streamCompressedPage(PageStream &stream, int pixels, int lines, int depth, size_t limit);
    // Where the first page of a job goes instead of the page cache: put
    // takes its image bytes (false: the page broke off), end closes it
    // (false: it does not end as a whole page).
    struct FirstPageSink {
        std::function<bool(const unsigned char *, size_t)> put;
        std::function<bool()> end;
    };
    // What a job read needs of the options, taken in the session's thread.
    struct JobSettings {
        size_t limit = 0;  // bytes one page may take (pageByteLimit)
        bool display = false;
        std::string displayBinary;
    };
    JobSettings jobSettings();
    // readAndDecompressData for a cached feeder job.
    int startFeederJob();
    // The records of a feeder job up to its end: the first page to first
    // (NULL: to the cache too), the others into the page cache. Results as
    // readImagesIntoFiles.
    int readJob(const FirstPageSink *first, const JobSettings &settings);
    // The page stream's producer for a feeder job: its first page, decoded
    // when compressed, into the stream, the rest into the page cache.
    // Results: 0 when the job was read to its end; TR_READ_ERROR;
    // TR_NO_MEMORY.
    int streamFeederJob(PageStream &stream, bool compressed, int pixels, int lines, int depth,
                        const JobSettings &settings);

    usb_device *m_device;
    usb_bus *m_busses;
    usb_dev_handle *m_handle;
    int m_openState;  // -1 never opened, 1 open, 0 closed
    unsigned m_vid;
    unsigned m_pid;
    int m_interface;
    unsigned m_readEp;
    unsigned m_writeEp;
    char *m_deviceName;
    char m_busName[17];
    char m_devName[17];
    ICommand *m_command;
    ScanSettings m_settings;
    DataBuffer *m_rawData;
    ConfigReader *m_config;
    char m_cachedPageGiven;
    char m_cachedPageMode;
    unsigned m_decompRemaining;
    unsigned char *m_decompPos;
    unsigned char *m_decompStart;
    unsigned char *m_pageMapping;  // kept for the session's next page
    size_t m_pageMappingSize;
    unsigned m_quor;
    bool m_cachesFeederJobs = false;
    bool m_drainsAfterAbort = false;  // the model leaves data pending
    // Pending data has been read away since the device was opened.
    bool m_pendingCleared = false;
    char m_pageEndedWithData;
    // The Quor parser's page end came and the job goes on; cleared at the
    // job's end, at the next page's bands, and at start, cancel and close.
    bool m_jobPageFollows = false;
    UsbWrapper *m_usb;
    const std::atomic<int> *m_cancelWatch = nullptr;
    // Bytes of the last chunk that fetchData did not need.
    std::unique_ptr<unsigned char[]> m_carry;
    unsigned m_carryLen;
    unsigned m_carryPos;
    ParseNetworkScanData m_nsdParser;
    ScanRecordDataMgr m_pageCache;
    ScanReadStatusDisplayMgr m_display;
    // The compressed page on its way from the device (one at a time).
    std::unique_ptr<PageStream> m_stream{new PageStream()};
    std::atomic<bool> m_nonBlocking{false};
    bool m_openedOnCache = false;  // the last openDevice answered TR_CACHED_PAGES
    std::atomic<bool> m_readTimedOut{false};
    long m_deviceTimeoutMs = TR_DEFAULT_READ_TIMEOUT_MS;
    // Since when the device has sent no image data to the reads of
    // sane_read (m_quiet: the clock runs).
    bool m_quiet = false;
    std::chrono::steady_clock::time_point m_quietSince;
    // Image bytes handed out of the current uncompressed (raw strip or
    // Quor) page, and the most its parameters allow (0: no page yet).
    size_t m_rawPageBytes = 0;
    size_t m_rawPageLimit = 0;
    int countRawPageBytes(int result, int length);
};

#endif
