#include "sim_data.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim_json.h"

namespace {

std::string RequiredString(const Json& object, const char* key, const std::string& where) {
    const Json& value = object[key];
    if (!value.IsString())
        throw std::runtime_error(where + ": \"" + key + "\" must be a string");
    return value.AsString();
}

} // namespace

SimData LoadSimData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    Json document;
    try {
        document = Json::Parse(text.str());
    } catch (const Json::UnexpectedTokenException& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    if (!document.IsObject() || !document["accounts"].IsArray())
        throw std::runtime_error(path + ": an object with an \"accounts\" array is expected");

    SimData data;
    const Json& accounts = document["accounts"];
    for (int i = 0; i < accounts.Size(); ++i) {
        const Json& entry = accounts[i];
        std::string where = path + ": account " + std::to_string(i);
        if (!entry.IsObject())
            throw std::runtime_error(where + " is not an object");
        SimAccount account;
        account.mobile = RequiredString(entry, "mobile", where);
        account.password = RequiredString(entry, "password", where);
        account.code = RequiredString(entry, "code", where);
        account.account = entry["account"];
        if (!account.account.IsObject())
            throw std::runtime_error(where + ": \"account\" must be an object");
        account.rooms = entry["rooms"].IsArray() ? entry["rooms"] : Json::MakeArray();
        for (int r = 0; r < account.rooms.Size(); ++r) {
            if (!account.rooms[r].IsObject())
                throw std::runtime_error(where + ": room " + std::to_string(r) +
                                         " is not an object");
            RequiredString(account.rooms[r], "id", where + ", room " + std::to_string(r));
        }
        data.accounts.push_back(std::move(account));
    }
    if (!document.Contains("viewers"))
        return data;
    const Json& viewers = document["viewers"];
    if (!viewers.IsArray())
        throw std::runtime_error(path + ": \"viewers\" must be an array");
    for (int i = 0; i < viewers.Size(); ++i) {
        if (!viewers[i].IsObject())
            throw std::runtime_error(path + ": viewer message " + std::to_string(i) +
                                     " is not an object");
        data.viewers.push_back(SimReplyText(viewers[i]));
    }
    return data;
}
