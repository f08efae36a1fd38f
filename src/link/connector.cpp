#include "link/connector.hpp"

namespace service {

void Connector::Start(const std::string&) {}
bool Connector::IsConnected() const { return false; }
std::int32_t Connector::QueuedCount() { return 0; }
std::shared_ptr<Command> Connector::PopCommand() { return nullptr; }
void Connector::MarkAnswered(std::uint32_t) {}
void Connector::ForceReconnect() {}
void Connector::Close() {}
void Connector::Respond(std::uint32_t, std::int32_t, const std::string&) {}
bool Connector::TakeStateRequest(std::uint32_t&) { return false; }
void Connector::SendGameUpdate(std::uint32_t, std::int32_t) {}

}  // namespace service
