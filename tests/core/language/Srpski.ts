<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr">
<context>
    <name>C_MainFrame</name>
    <message>
        <source>&amp;Configuration...</source>
        <translation>&amp;Konfiguracija...</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Pregled</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Jezici</translation>
    </message>
    <message>
        <source>Error changing language</source>
        <translation>Greška pri promeni jezika</translation>
    </message>
</context>
<context>
    <name>CD_SetTimeAll</name>
    <message>
        <source>Current time:</source>
        <translation>Trenutno vreme:</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Photograph</source>
        <comment>161</comment>
        <translation>Fotografija</translation>
    </message>
    <message>
        <source>Last registrations</source>
        <comment>171</comment>
        <translation>Poslednje registracije</translation>
    </message>
    <message>
        <source>Date</source>
        <comment>179</comment>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Tallyx is still active</source>
        <comment>162</comment>
        <translation>Tallyx je još aktivan</translation>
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
        <translation>Dolazak
Odlazak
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
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>U redu</translation>
    </message>
</context>
</TS>
