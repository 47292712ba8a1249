#include "support/fake_http_server.h"

#include <chrono>

FakeHttpServer::FakeHttpServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }

FakeHttpServer::~FakeHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttpServer::Start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
