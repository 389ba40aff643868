<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>C_MainFrame</name>
    <message>
        <source>&amp;Configuration...</source>
        <translation>&amp;Konfiguration...</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Sprachen</translation>
    </message>
    <message>
        <source>Error changing language</source>
        <translation>Fehler beim Wechsel der Sprache</translation>
    </message>
</context>
<context>
    <name>CD_SetTimeAll</name>
    <message>
        <source>Current time:</source>
        <translation>Aktuelle Zeit:</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Photograph</source>
        <comment>161</comment>
        <translation>Foto</translation>
    </message>
    <message>
        <source>T1
T2
T3
T4
S1O
S1C
S2O
S2C
S3O
S3C
S4O
S4C
E1
E2
E3
E4
MA</source>
        <comment>133</comment>
        <translation>Kommen
Gehen
T3
T4
S1O
S1C
S2O
S2C
S3O
S3C
S4O
S4C
E1
E2
E3
E4
MA</translation>
    </message>
</context>
</TS>
