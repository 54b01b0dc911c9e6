// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// One scanner found on the network: the facts its discovery reply carries.
#ifndef TESSEL_BACKEND_TRANSPORT_NVALUEOBJECTS_H
#define TESSEL_BACKEND_TRANSPORT_NVALUEOBJECTS_H

#include <string>

#include "backend/config/CLogger.h"

// Plain holder of one discovery reply's facts. Every setter stores its argument as given, with no
// check, so rules such as the MAC form noted below depend on whoever fills the record.
class NValueObjects : private CLogger {
public:
    NValueObjects() = default;
    // Defaulted copying keeps the record a plain value, so it can be held by value, as in a
    // std::vector<NValueObjects>.
    NValueObjects(const NValueObjects &) = default;
    NValueObjects &operator=(const NValueObjects &) = default;
    ~NValueObjects() = default;

    // Getters return references into the record, which stay valid only while the record lives and
    // that field is not set again.
    const std::string &getIp() const { return m_ip; }
    void setIp(const std::string &ip) { m_ip = ip; }
    // 12 upper-case hexadecimal digits.
    const std::string &getMac() const { return m_mac; }
    void setMac(const std::string &mac) { m_mac = mac; }
    const std::string &getModel() const { return m_model; }
    void setModel(const std::string &model) { m_model = model; }
    const std::string &getManufacturer() const { return m_manufacturer; }
    void setManufacturer(const std::string &manufacturer) { m_manufacturer = manufacturer; }
    unsigned getVid() const { return m_vid; }
    void setVid(unsigned vid) { m_vid = vid; }
    unsigned getPid() const { return m_pid; }
    void setPid(unsigned pid) { m_pid = pid; }
    unsigned getFamilyId() const { return m_familyId; }
    void setFamilyId(unsigned familyId) { m_familyId = familyId; }
    int getOemByte() const { return m_oemByte; }
    void setOemByte(int oemByte) { m_oemByte = oemByte; }

private:
    std::string m_ip;
    std::string m_mac;
    std::string m_model;
    std::string m_manufacturer;
    // The numeric fields start at 0, so a record whose setters were never called reads 0, not an
    // indeterminate value.
    unsigned m_vid = 0;
    unsigned m_pid = 0;
    unsigned m_familyId = 0;
    int m_oemByte = 0;
};

#endif
