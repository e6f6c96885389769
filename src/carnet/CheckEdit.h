#pragma once
// Puts the dataset into editing unless it already is (errors are logged, not raised).
namespace platform {
class ClientDataSet;
}

void CheckEdit(platform::ClientDataSet &ds);
