#pragma once
// A real HTTP server on 127.0.0.1 with an ephemeral port, standing in for a remote service.
#include <httplib.h>

#include <string>
#include <thread>

class FakeHttpServer {
 public:
  FakeHttpServer();   // binds 127.0.0.1 on a free port; add handlers on server(), then Start()
  ~FakeHttpServer();  // stops the server

  httplib::Server& server() { return server_; }
  void Start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};
