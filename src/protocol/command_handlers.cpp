#include "command_handlers.h"

namespace drova {

CommandHandlers::CommandHandlers(Console &console)
    : m_console(console)
{}

void CommandHandlers::Button1Click() {}

void CommandHandlers::Button4Click() {}

void CommandHandlers::Button12Click() {}

void CommandHandlers::Button6Click() {}

void CommandHandlers::Button7Click() {}

void CommandHandlers::Button8Click() {}

void CommandHandlers::Button9Click() {}

void CommandHandlers::Button10Click() {}

void CommandHandlers::Button13Click() {}

void CommandHandlers::Button15Click() {}

void CommandHandlers::Button16Click() {}

void CommandHandlers::Button17Click() {}

void CommandHandlers::Button18Click() {}

void CommandHandlers::Button19Click() {}

void CommandHandlers::Button2Click() {}

void CommandHandlers::Button3Click() {}

void CommandHandlers::Button5Click() {}

void CommandHandlers::Button11Click() {}

void CommandHandlers::Button14Click() {}

void CommandHandlers::Button21Click() {}

void CommandHandlers::Button22Click() {}

void CommandHandlers::Button20Click() {}

void CommandHandlers::Timer1Timer() {}

void CommandHandlers::Timer2Timer() {}

} // namespace drova
