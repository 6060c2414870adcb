#pragma once
// Where the maker's services are reached. Each service's host and port are values of the
// program key (HKEY_CURRENT_USER "Software\Halvik\VEXO"); no host is built in, so a service
// whose host is not configured is not contacted. The ports default to the services' own.

#include <QString>

struct ServiceEndpoint {
    const char* hostValue;
    const char* portValue;
    int defaultPort;
};

inline constexpr ServiceEndpoint kWebService{"WebHost", "WebPort", 80};
inline constexpr ServiceEndpoint kSyncService{"SyncHost", "SyncPort", 80};
inline constexpr ServiceEndpoint kLogService{"LogHost", "LogPort", 8080};
inline constexpr ServiceEndpoint kCheckService{"CheckHost", "CheckPort", 80};
inline constexpr ServiceEndpoint kChatService{"ChatHost", "ChatPort", 6500};

QString ServiceHost(const ServiceEndpoint& service);
int ServicePort(const ServiceEndpoint& service);
// "http://<host>:<port><path>"; empty when the host is not configured.
QString ServiceUrl(const ServiceEndpoint& service, const QString& path);
