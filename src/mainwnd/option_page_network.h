#pragma once
// COptionP2PPage: the peer network's listening port and its limits of concurrent uploads and
// downloads. These values belong to the peer engine, which keeps and saves them itself; the page
// reaches them through IOptionNetworkSettings. Applying changes the stored values only: the
// listening socket and running transfers are left as they are.

#include "mainwnd/option_page.h"

class IOptionFieldDesktop;
class QLabel;
class QLineEdit;

// The peer engine's settings as the network page uses them.
class IOptionNetworkSettings {
public:
    virtual ~IOptionNetworkSettings() = default;
    virtual int GetListenPort() const = 0;
    virtual void SetListenPort(int port) = 0;
    virtual int GetMaxUploads() const = 0;
    virtual void SetMaxUploads(int count) = 0;
    virtual int GetMaxDownloads() const = 0;
    virtual void SetMaxDownloads(int count) = 0;
    // Writes the engine's settings to the registry.
    virtual void SaveSettings() = 0;
};

constexpr unsigned IDD_OPTION_NETWORK = 456;
constexpr int IDC_NETWORK_HEADER = 1141;
constexpr int IDC_NETWORK_PORT_SECTION = 1142;
constexpr int IDC_NETWORK_PORT_LABEL = 1143;
constexpr int IDC_NETWORK_PORT = 1026;
constexpr int IDC_NETWORK_LIMIT_SECTION = 1144;
constexpr int IDC_NETWORK_UPLOADS_LABEL = 1145;
constexpr int IDC_NETWORK_UPLOADS = 1037;
constexpr int IDC_NETWORK_UPLOADS_MAX = 1148;
constexpr int IDC_NETWORK_DOWNLOADS_LABEL = 1146;
constexpr int IDC_NETWORK_DOWNLOADS = 1044;
constexpr int IDC_NETWORK_DOWNLOADS_MAX = 1147;

constexpr unsigned kListenPortLow = 100;
constexpr unsigned kListenPortHigh = 65535;
constexpr unsigned kTransferLimitLow = 5;
constexpr unsigned kTransferLimitHigh = 30;

// A transfer limit as the page shows it: within 5 to 30.
int ShownTransferLimit(int stored);

class COptionP2PPage : public COptionPage {
public:
    COptionP2PPage(IOptionNetworkSettings& network, IOptionFieldDesktop& desktop, QWidget* parent);
    ~COptionP2PPage() override;

    bool Apply() override;
    void Load() override;

    QLineEdit* PortField() const { return m_pPort; }
    QLineEdit* UploadsField() const { return m_pUploads; }
    QLineEdit* DownloadsField() const { return m_pDownloads; }
    QLabel* Header() const { return m_pHeader; }

protected:
    bool OnInitDialog() override;
    void Layout() override;

private:
    IOptionNetworkSettings& m_network;
    IOptionFieldDesktop& m_desktop;
    // The eight statics, in control id order.
    QLabel* m_pHeader;
    QLabel* m_pPortSection;
    QLabel* m_pPortLabel;
    QLabel* m_pLimitSection;
    QLabel* m_pUploadsLabel;
    QLabel* m_pDownloadsLabel;
    QLabel* m_pDownloadsMax;
    QLabel* m_pUploadsMax;
    QLineEdit* m_pPort;
    QLineEdit* m_pUploads;
    QLineEdit* m_pDownloads;
};
