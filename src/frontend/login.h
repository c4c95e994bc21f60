// The login step: the account prompt, the password prompt and the password check,
// which logs the account in, rebuilds the player from its file and shows the menu.
//
// Thread safety: used only on the connection's reader task.
#pragma once

#include <memory>
#include <string>

#include "frontend/frontend.h"

namespace veskar::frontend {

class Login : public std::enable_shared_from_this<Login> {
 public:
  explicit Login(FrontEnd& f) : f_(f) {}

  // Sends the account prompt and waits for the account ID.
  void AccountDisplay();
  // An empty line starts account creation, QUIT (any case) closes the front end,
  // anything else is an account ID: its key is kept and the password asked for.
  void AccountProcess();
  // An empty line cancels; a password is checked against the player file. On
  // success the account is logged in, the player rebuilt and the menu shown; on any
  // failure the account prompt comes again.
  void PasswordProcess();

 private:
  // Tells the player the login failed in red and asks for an account again.
  void Refuse(std::string_view message);

  FrontEnd& f_;
  std::string account_;  // the key of the account ID given
};

// Makes a login step and sends the account prompt.
void NewLogin(FrontEnd& f);

}  // namespace veskar::frontend
