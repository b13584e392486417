// Messaging: the live room's chat group on the messaging service and its messages.
//
//   dms_async.h      DMSAsync_* : the asynchronous MQTT client (Paho underneath)
//   dmsim_server.h   CDMSIMServer : join the chat group, receive, send, reconnect;
//                    the "pubkey" / "subkey" / "listenaddr" settings
//   dms_message.h    DmsMessage, ParseDmsMessage, DispatchDmsPayload (to the window
//                    messages 0x8434..0x8437), SerializeDmsMessage
//   chat_notice.h    the chat panel's notice texts and colours for a message
//   chat_text.h      JSON escaping of typed text and decoding of received text
//
// The main window owns one CDMSIMServer, gives it itself as the owner (WindowMessageSink)
// and, at a network-live start, the logged-in user (SetUser(GetClientContext()->User()))
// before StartLoginDMS with the "pubkey"/"subkey" settings, the live start's im_group_id
// and the user's id; the login runs on the client's worker and its outcome comes back as
// MessagingState (0x8438), shown with ChatJoinedNotice / ChatUnavailableNotice. It calls
// Reconnect on 0x8433 (showing ChatLostNotice; ChatRestoredNotice follows with
// MessagingState once back) and turns 0x8434..0x8437 into chat lines with DmsChatNotice.
#pragma once

#include "im/chat_notice.h"
#include "im/chat_text.h"
#include "im/dms_async.h"
#include "im/dms_message.h"
#include "im/dmsim_server.h"
