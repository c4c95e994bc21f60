// The login step: the account prompt, the password prompt and the password check,
// which logs the account in, rebuilds the player from its file and shows the menu.
//
// The player file is read by the account's writer, after any write of the account
// still under way (its first file, a leaving player's last), so what is read is
// whole; the password is checked and the account taken there too, in the account's
// job order. The front end is suspended meanwhile and the rest runs on the loop.
//
// Thread safety: used only on the connection's reader task; the writer's half
// touches only its own attempt and the logged-in set (under its lock).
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
  // An empty line cancels; otherwise the account's writer reads the player file,
  // checks the password (the line is wiped at once) and, when it matches, logs the
  // account in, and the front end is suspended until Check has the outcome.
  void PasswordProcess();

 private:
  struct Attempt;
  // The outcome of the writer's half. On success the player is rebuilt and the menu
  // shown; on any failure the account prompt comes again.
  void Check(Attempt& attempt);
  // Tells the player the login failed in red and asks for an account again.
  void Refuse(std::string_view message);

  FrontEnd& f_;
  std::string account_;  // the key of the account ID given
};

// Makes a login step and sends the account prompt.
void NewLogin(FrontEnd& f);

}  // namespace veskar::frontend
