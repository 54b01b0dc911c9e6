// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_ICOMMAND_H
#define TESSEL_BACKEND_COMMAND_ICOMMAND_H

#include <optional>

#include "backend/ScanSettings.h"
#include "backend/config/CLogger.h"

class ConfigReader;
class DataBuffer;

// Command identifiers understood by the command sets (the transport's
// writeCommand ids).
enum CommandIdEnum {
    CMD_ABORT = 0,
    CMD_STATUS = 1,
    CMD_PROPERTIES = 2,
    CMD_LOCK = 3,
    CMD_START = 4,
    CMD_UNLOCK = 5,
    CMD_WAKE = 6,
    CMD_IMAGE_DATA = 7,
    CMD_SCAN_PARAMS = 8,
    CMD_CUSTOM_SIZES = 9
};

// Builds the binary ESC commands of one scanner family from the settings of
// the scan and what the session's store says about the model. Every byte block handed out through
// an out-pointer is allocated with malloc and must be released by the caller with free().
class ICommand : public CLogger {
public:
    ICommand();
    virtual ~ICommand();

    // 326, 401, 402, 500, 600; any other version gives the 326 set. The
    // caller owns the result.
    static ICommand *createCmdInstance(int version, int local, int boxKind);

    virtual int setConfigReader(ConfigReader *reader);  // 2 for NULL, else 0
    virtual ConfigReader *getConfigReader();
    // The settings the lock and start commands carry, kept until the next
    // scan's. Before the first, the commands carry the values they have
    // without an option store.
    void setSettings(const ScanSettings &settings);
    bool hasSettings() const { return m_hasSettings; }
    virtual const ScanSettings &settings() const { return m_settings; }
    // What the scanner's panel chose, once prepareScanCommand has taken a
    // scan-parameters reply; nothing before or for the sets without one.
    // Hands them out once.
    std::optional<PanelSettings> takePanelSettings()
    {
        std::optional<PanelSettings> taken = m_panel;
        m_panel.reset();
        return taken;
    }
    virtual void setCommandId(int id);
    virtual void setNpa(int npa);
    virtual void setVersion(int version);
    virtual void setStripSize(int size);
    virtual void setStripMin(int min);
    virtual void setLocal(int local);
    // Wraps *len bytes of "in" into an NPA packet; *out gets a new block and
    // *len its length. 0 on success, 2 when memory runs out.
    virtual int addNPA(unsigned char **out, unsigned char *in, int *len);
    // Strips image record headers from the raw part of the buffer and marks
    // their payload processed. 1 when another record may follow, else 0.
    virtual int removeESC(DataBuffer *buffer);
    virtual int getNpa();
    virtual int getCommandId();
    virtual int getPixelPerLine();
    virtual int getLines();
    virtual int getScanOffsetX();
    virtual int getScanOffsetY();
    virtual int getCurrentDPI();
    virtual int getCompression();
    virtual int getCompressionLevel();
    virtual int getFilter();
    virtual int getColorDepth();
    virtual int getVersion();
    virtual int getSource();
    virtual int getLocal();
    virtual int getHeaderLen();
    virtual void SetQuorFlag(int quor);
    virtual int getBoxKind();
    virtual void setBoxKind(int boxKind);
    // Data length (little-endian 16 bits at offset 4) of an ESC record
    // header, or -1 when the bytes are not one.
    virtual int getESCDataSize(unsigned char *bytes, int len);
    // Builds the command for the current id. 0 on success; 2 (length 0) for an
    // unsupported id or when memory runs out.
    virtual int getCommand(unsigned char **out, int *len) = 0;
    virtual int appendData(unsigned char **buf) = 0;
    // Takes over the settings chosen at the scanner's panel (scan-parameters
    // reply, header included): the next lock command carries them, and
    // panelSettings() reports them. Only the 500 command set uses it.
    virtual int prepareScanCommand(unsigned char *data, int len, int adfStatus);

    int getQuorFlag() const { return m_quor; }
    int getStripSize() const { return m_stripSize; }
    int getStripMin() const { return m_stripMin; }
    // Payload bytes still expected from the image record in progress.
    int getRemainingRecordBytes() const { return m_remaining; }

protected:
    // Integer option of the store, or fallback when no store is set.
    int optionInt(const char *key, int fallback = 0);
    double optionDouble(const char *key, double fallback = 0.0);

    ConfigReader *m_config;
    ScanSettings m_settings;
    bool m_hasSettings = false;
    std::optional<PanelSettings> m_panel;
    int m_remaining;
    int m_commandId;
    int m_npa;
    int m_version;
    int m_stripSize;
    int m_stripMin;
    int m_local;
    int m_boxKind;
    int m_quor;
};

#endif
