#ifndef TESSEL_BACKEND_TRANSPORT_IOCOMM_H
#define TESSEL_BACKEND_TRANSPORT_IOCOMM_H

// USB transport of one scan session: finds the scanners through UsbWrapper,
// opens and claims the scanner's interface, sends ESC commands and reads
// their replies, scan records and image data.

#include <atomic>
#include <cstddef>
#include <string>

#include "backend/config/CLogger.h"
#include "backend/transport/ICommunication.h"
#include "backend/transport/ParseNetworkScanData.h"
#include "backend/transport/UsbWrapper.h"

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

    int Write(unsigned char *data, int length) override;
    int Read(unsigned char *buffer, int *length) override;
    int Read(unsigned char *buffer, int *length, long timeoutMs) override;
    int ReadImage(int *length, DataBuffer *out, ImageData *attrs) override;
    // Takes over the name (a new[] block, released with delete[]).
    int setDevice(char *deviceName) override;
    int getVid() override;
    int getPid() override;
    int getScanners(char ***names, int *count, void *conf) override;
    int openDevice() override;
    int closeDevice() override;
    int getProductName(char *buffer, int size) override;
    int getVendorName(char *buffer, int size) override;
    int writeCommand(int commandId, CResponseBase *response) override;
    int setCommand(ICommand *command) override;
    ICommand *getCommand() override;
    int isLocal() override { return 1; }
    void clear() override;
    const char *getIPAddress() override { return nullptr; }
    void setIPAddress(const char *) override {}
    int readAndDecompressData() override;
    int consumeScannerData() override;
    void setConfigReader(ConfigReader *reader) override;
    void SetQuor(int quor) override;
    int getFidAndDevNameForTheIP(std::string ip, std::string port, std::string &devName,
                                 int fid) override;

    int getNameDev(usb_device *dev, usb_dev_handle *handle, char *buffer, int size, int which);
    int fetchData(unsigned length, unsigned char *out);
    int fetchMessage(unsigned char **message, unsigned *length);
    int readImagesIntoFiles();
    int usb_dozezo_decompress(unsigned char *data, unsigned length);
    void clearData();
    // Reads and drops what the device sends until it has been quiet for
    // DRAIN_QUIET_MS (CONSUME_TIMEOUT_MS at most); the last read's status.
    int drain();
    // Long reads end early once *flag is non-zero (the session's cancel
    // request; NULL: not watched). The flag outlives the transport.
    void watchCancel(const std::atomic<int> *flag) { m_cancelWatch = flag; }
    // A cancelled job's pages are not handed out later: the page cache and
    // the decoded page are dropped.
    void dropCachedJob();
    int isSelectedDeviceActive();
    int isDevicePresent();
    int changeUSBDeviceInfo();

    const char *getBusName() const { return m_busName; }
    const char *getDevName() const { return m_devName; }
    bool isCachedPageMode() const { return m_cachedPageMode != 0; }

    // Stream decoder of Quor scan data, shared by every USB session.
    static ParseNetworkScanData nsdParser;

    // Record status values of a scan record (byte 8).
    static const char *recordStatusText(int status);

protected:
    // Marks the transport open without a device; lets tests drive the data
    // paths through an overridden Read.
    void markOpenForTest() { m_openState = 1; }

private:
    // Does the device qualify on interface i of its first configuration?
    static bool interfaceQualifies(usb_device *dev, int i);
    static bool isScanRecord(const unsigned char *bytes, int length);
    void releaseDecompressed();
    unsigned char *acquirePageBuffer(size_t bytes, bool *fresh);
    void dropPageBuffer();
    int getOption(const char *key);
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

    usb_device *m_pDevice;
    usb_bus *m_pBusses;
    usb_dev_handle *m_pHandle;
    int m_openState;  // -1 never opened, 1 open, 0 closed
    unsigned m_vid;
    unsigned m_pid;
    int m_interface;
    unsigned m_readEp;
    unsigned m_writeEp;
    char *m_pDeviceName;
    char m_busName[17];
    char m_devName[17];
    ICommand *m_pCommand;
    DataBuffer *m_pRawData;
    ConfigReader *m_pConfig;
    char m_cachedPageGiven;
    char m_cachedPageMode;
    unsigned m_decompRemaining;
    unsigned char *m_pDecompPos;
    unsigned char *m_pDecompStart;
    unsigned char *m_pPageMapping;  // kept for the session's next page
    size_t m_pageMappingSize;
    unsigned m_quor;
    char m_pageEndedWithData;
    UsbWrapper *m_pUsb;
    const std::atomic<int> *m_cancelWatch = nullptr;
    // Bytes of the last chunk that fetchData did not need.
    unsigned char *m_pCarry;
    unsigned m_carryLen;
    unsigned m_carryPos;
};

#endif
