-- Tables of the shipped product catalogue. The program only reads them; the
-- columns it uses are DeviceModel, DeviceType, HWVER_BYTE0..3 and EnableFlag
-- of DeviceList, and FirmwareName, FileName, DeviceModel, SWVER_BYTE0..3 and
-- EnableFlag of FirmwareList.

CREATE TABLE DeviceList (
  ID           INTEGER PRIMARY KEY,
  DeviceModel  TEXT    NOT NULL,
  DeviceType   INTEGER NOT NULL CHECK (DeviceType IN (0, 1)),  -- 1 ESC, 0 Program Box
  HWVER_BYTE0  INTEGER NOT NULL CHECK (HWVER_BYTE0 BETWEEN 0 AND 255),
  HWVER_BYTE1  INTEGER NOT NULL CHECK (HWVER_BYTE1 BETWEEN 0 AND 255),
  HWVER_BYTE2  INTEGER NOT NULL CHECK (HWVER_BYTE2 BETWEEN 0 AND 255),
  HWVER_BYTE3  INTEGER NOT NULL CHECK (HWVER_BYTE3 BETWEEN 0 AND 255),
  EnableFlag   INTEGER NOT NULL DEFAULT 1,                      -- 1 in use; anything else hides the row
  Notes        TEXT
);

CREATE TABLE FirmwareList (
  ID           INTEGER PRIMARY KEY,
  FirmwareName TEXT    NOT NULL,
  FileName     TEXT    NOT NULL UNIQUE,  -- image "Firmware/<FileName>.eup" or ".xup"
  DeviceModel  TEXT    NOT NULL,
  SWVER_BYTE0  INTEGER NOT NULL CHECK (SWVER_BYTE0 BETWEEN 0 AND 255),
  SWVER_BYTE1  INTEGER NOT NULL CHECK (SWVER_BYTE1 BETWEEN 0 AND 255),
  SWVER_BYTE2  INTEGER NOT NULL CHECK (SWVER_BYTE2 BETWEEN 0 AND 255),
  SWVER_BYTE3  INTEGER NOT NULL CHECK (SWVER_BYTE3 BETWEEN 0 AND 255),
  EnableFlag   INTEGER NOT NULL DEFAULT 1,  -- 1 identifies a running device; listed either way
  Notes        TEXT
);

-- Identification matches on the first four, three or two version bytes and
-- EnableFlag; one index per table serves all three prefixes.
CREATE INDEX DeviceListHardwareVersion
  ON DeviceList (HWVER_BYTE0, HWVER_BYTE1, HWVER_BYTE2, HWVER_BYTE3, EnableFlag);
CREATE INDEX FirmwareListSoftwareVersion
  ON FirmwareList (SWVER_BYTE0, SWVER_BYTE1, SWVER_BYTE2, SWVER_BYTE3, EnableFlag);
-- The firmware list of a model.
CREATE INDEX FirmwareListDeviceModel ON FirmwareList (DeviceModel);
