/*
 * Runs an httplib server on a thread of its own. The constructor binds the port, so base_url() is
 * usable before Start() begins listening; the destructor stops the server, then joins the thread.
 */
#include "support/fake_http_server.h"

#include <chrono>
#include <utility>

FakeHttpServer::FakeHttpServer(std::string host) : host_(std::move(host)) { port_ = server_.bind_to_any_port(host_); }

FakeHttpServer::~FakeHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttpServer::Start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FakeHttpServer::base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }
