#pragma once

// The employee and activity tables of the reporting databases, as the manual registration lists
// read them; empty.
inline const char* const kEmployeeListTables[] = {
    "CREATE TABLE tblEmployees (EmplID INTEGER, CardNo TEXT, FirstName TEXT, LastName TEXT)",
    "CREATE TABLE tblAct (IDAct TEXT, Name TEXT)",
    "CREATE TABLE viewMediaIDActive (IDZaposlenog INTEGER, Prezime TEXT, Ime TEXT, IDNo TEXT)",
    "CREATE TABLE LogickaAktivnost (IDLogickeAktivnosti INTEGER, OpisLogAkt TEXT, Kalendarska "
    "INTEGER)",
};
