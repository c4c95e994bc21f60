// The login step: the account prompt, the password prompt and the password check,
// which logs the account in, rebuilds the player from its file and shows the menu.
//
// The password is checked off the loop against the file as it is on disk, queued
// behind no write, so a wrong password never waits for an account's saves. Only a
// right one goes on to the account's writer, after any write of the account still
// under way (its first file, a leaving player's last): the file is read again there
// and the account taken, in the account's job order. The front end is suspended
// during each half and the rest runs on the loop.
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
  // An empty line cancels; otherwise a reader checks the password against the
  // player file (the line is wiped at once), and the front end is suspended until
  // Checked has the outcome.
  void PasswordProcess();

 private:
  struct Attempt;
  // The check's outcome: a refusal, or the take handed to the account's writer.
  void Checked(const std::shared_ptr<Attempt>& attempt);
  // The take's outcome. On success the player is rebuilt and the menu shown; on any
  // failure the account prompt comes again.
  void Taken(Attempt& attempt);
  // Refuses (and returns true) when the file could not be read, is damaged or
  // has another password.
  bool Refused(Attempt& attempt);
  // Refuses an account that is logged in already.
  void RefuseLoggedIn();
  // Tells the player the login failed in red and asks for an account again.
  void Refuse(std::string_view message);

  FrontEnd& f_;
  std::string account_;  // the key of the account ID given
};

// Makes a login step and sends the account prompt.
void NewLogin(FrontEnd& f);

}  // namespace veskar::frontend
