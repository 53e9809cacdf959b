#include "fieldreports/NolvarisFieldReportReceiver.h"

// Placeholder receiver: reading and polling reports comes with the field-report subsystem; until
// then start() reads nothing and never calls the handler.

NolvarisFieldReportReceiver::NolvarisFieldReportReceiver(Handler handler) : m_handler(std::move(handler)) {}
NolvarisFieldReportReceiver::~NolvarisFieldReportReceiver() = default;

void NolvarisFieldReportReceiver::start() {}
