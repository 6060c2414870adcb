// The configured addresses of the maker's services.

#include "links/service_settings.h"

#include "core/registry_access.h"

QString ServiceHost(const ServiceEndpoint& service)
{
    return RegReadString(QString(), QString::fromLatin1(service.hostValue), true, true).trimmed();
}

int ServicePort(const ServiceEndpoint& service)
{
    bool ok = false;
    const int port = RegReadString(QString(), QString::fromLatin1(service.portValue), true, true).toInt(&ok);
    // A missing, non-numeric or out-of-range value falls back to the default: for kLogService
    // "70000" gives 8080, while "8081" is used.
    return ok && port > 0 && port <= 65535 ? port : service.defaultPort;
}

QString ServiceUrl(const ServiceEndpoint& service, const QString& path)
{
    const QString host = ServiceHost(service);
    if (host.isEmpty())
        return {};
    // Nothing is put between port and path, so path must bring its own leading slash.
    return QStringLiteral("http://%1:%2%3").arg(host).arg(ServicePort(service)).arg(path);
}
